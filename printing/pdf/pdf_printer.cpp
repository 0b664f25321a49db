/*
 * PrnPdf implements the printer interface by collecting rows in a Layout and drawing nothing until
 * Close. Close saves document.pdf into the configured folder using fonts from its fonts subfolder,
 * then starts the viewer program from that folder to preview or print the file. Writes report
 * errors only for barcodes; QR failures stay in the layout.
 */
#include "printing/pdf/pdf_printer.h"

#include "common/log_text.h"
#include "logging/applog.h"
#include "printing/pdf/render.h"

namespace pdf {

namespace logging = verolin::logging;

// settings_ is still default-constructed here, so the first layout uses the paper for its default
// format until Open replaces it. With no launcher given, the platform default is used.
PrnPdf::PrnPdf(PdfDeps deps) : deps_(std::move(deps)), layout_(PaperFor(settings_.WinPrint.Format)) {
  if (!deps_.launcher) deps_.launcher = platform::DefaultViewerLauncher();
}

verolin::Error PrnPdf::Open(const uniprint::Printer& settings) {
  settings_ = settings;
  // A new Layout drops every row and any kept error from the previous job.
  layout_ = Layout(PaperFor(settings.WinPrint.Format));
  return {};
}

// A PDF has no cash drawer, so this succeeds without adding anything.
verolin::Error PrnPdf::SendOpenCashDrawer(uint8_t, uint8_t, uint8_t) { return {}; }

verolin::Error PrnPdf::Write(uint8_t justify, uint8_t size, const std::string& text) {
  layout_.AddText(justify, size, text);
  return {};
}

verolin::Error PrnPdf::WriteBarcode(uint8_t justify, const std::string&, const std::string& data) {
  return layout_.AddBarcode(justify, data);
}

// The size byte is used as the row height in mm.
verolin::Error PrnPdf::WriteQr(uint8_t justify, uint8_t size, const std::string& data) {
  layout_.AddQr(justify, size, data);
  return {};
}

verolin::Error PrnPdf::WriteQrAsImg(uint8_t justify, uint8_t size, const std::string& data) {
  return WriteQr(justify, size, data);
}

verolin::Result<std::string> PrnPdf::Folder() const {
  std::string folder = settings_.Pdf.Path;
  // The settings' path wins. The data folder callback is asked only when that path is empty.
  if (folder.empty() && deps_.data_folder) folder = deps_.data_folder();
  if (folder.empty()) return verolin::Error::New("PDF folder is not set");
  // A path containing NUL is refused.
  if (folder.find('\0') != std::string::npos) return verolin::Error::New("PDF folder is not valid");
  return folder;
}

verolin::Error PrnPdf::Close(bool) {
  auto folder = Folder();
  std::string file = folder.ok() ? *folder + "/document.pdf" : "";
  // When the folder is not known, its error is returned and nothing is saved.
  verolin::Error error = folder.ok() ? SavePdf(layout_, *folder + "/fonts", file) : folder.error();
  if (!error.ok()) {
    logging::Error("Could not save PDF: %v", error);
    return error;
  }
  // Printing starts only after the file has been saved.
  return printPdf(*folder, file);
}

verolin::Error PrnPdf::printPdf(const std::string& folder, const std::string& file) {
  std::string printer_name = settings_.WinPrint.Name;
  if (printer_name.empty() && deps_.default_printer_name) printer_name = deps_.default_printer_name();
  logging::Debug("printerName now: %v", verolin::LogText(printer_name));

  std::vector<std::string> args;
  // Preview opens the file in a new window fitted to its content. Otherwise the file is printed
  // without a window to the named printer, or to the default printer when no name is set.
  if (settings_.WinPrint.Preview) {
    args = {"-new-window", "-zoom fit-content", file};
  } else {
    args = {"-silent", "-print-to", printer_name, file};
  }
  verolin::Error error = deps_.launcher->Start(folder + "/sumatra.exe", args);
  if (!error.ok()) logging::Error("print pdf file: %v", error);
  return error;
}

std::unique_ptr<uniprint::PrinterI> NewPdfPrinter(PdfDeps deps) {
  return std::make_unique<PrnPdf>(std::move(deps));
}

}  // namespace pdf
