#pragma once
// The PDF printer kind: rows are collected in memory, laid out on the paper of WinPrint.Format,
// saved at Close as "document.pdf" in the PDF folder and handed to the viewer "sumatra.exe" of that
// folder, which prints the file silently or shows it (WinPrint.Preview).
//
// The module creates it for printer kind 1:
//   std::unique_ptr<uniprint::PrinterI> printer = pdf::NewPdfPrinter(deps);

#include <functional>
#include <memory>
#include <string>

#include "printing/pdf/layout.h"
#include "printing/uniprint/printer.h"
#include "platform/viewer/viewer.h"

namespace pdf {

// What the PDF printer takes from the rest of the service.
struct PdfDeps {
  // The service's data folder, used when Pdf.Path is empty. Unset, or giving "", makes Close fail
  // with "PDF folder is not set" (the file-system root is never used).
  std::function<std::string()> data_folder = {};
  // The default printer's name, used when WinPrint.Name is empty. Unset: the name stays empty.
  std::function<std::string()> default_printer_name = {};
  // Starts the viewer; null means platform::DefaultViewerLauncher(). Not owned; must outlive
  // the printer.
  platform::ViewerLauncher* launcher = nullptr;
};

// One job at a time: not safe across threads (the service serialises printing).
class PrnPdf : public uniprint::PrinterI {
 public:
  explicit PrnPdf(PdfDeps deps);

  // Saves the collected rows as <folder>/document.pdf (replacing an older file only when the new
  // one is complete), then starts the viewer without waiting for it. A save failure is logged as
  // "Could not save PDF: %v" and returned, and the viewer is not started; a viewer that cannot be
  // started is logged as "print pdf file: %v" and returned, and the saved file stays. `cut` is
  // not used.
  verolin::Error Close(bool cut) override;
  // Takes the settings and the paper of WinPrint.Format, dropping any rows. Always succeeds.
  verolin::Error Open(const uniprint::Printer& settings) override;
  // No drawer on paper: succeeds without output.
  verolin::Error SendOpenCashDrawer(uint8_t till, uint8_t t1, uint8_t t2) override;
  // A text row (see Layout::AddText). Succeeds.
  verolin::Error Write(uint8_t justify, uint8_t size, const std::string& text) override;
  // A Code 128 row whatever `kind` says, centred for justify 1; the encoder's error otherwise.
  verolin::Error WriteBarcode(uint8_t justify, const std::string& kind,
                              const std::string& data) override;
  // A QR row `size` millimetres high, centred for justify 1. Succeeds; data that cannot be
  // encoded fails Close.
  verolin::Error WriteQr(uint8_t justify, uint8_t size, const std::string& data) override;
  // The same as WriteQr.
  verolin::Error WriteQrAsImg(uint8_t justify, uint8_t size, const std::string& data) override;

  // The rows collected so far.
  const Layout& layout() const { return layout_; }

 private:
  verolin::Result<std::string> Folder() const;
  // Starts the viewer of `folder` (the PDF folder) on `file`: shown when WinPrint.Preview, else
  // printed silently on WinPrint.Name (empty: the default printer).
  verolin::Error printPdf(const std::string& folder, const std::string& file);

  PdfDeps deps_;
  uniprint::Printer settings_;
  Layout layout_;
};

// A new, not yet opened PDF printer.
std::unique_ptr<uniprint::PrinterI> NewPdfPrinter(PdfDeps deps = {});

}  // namespace pdf
