/*
 * Holds one process-wide printer job in file-level globals: the settings copied by the last
 * NewPrinter, the line widths derived from them, and the open printer. NewPrinter maps the
 * settings' Type to a kind, builds that kind's printer (or the test factory's), opens it and makes
 * it current; each print call forwards to it through a logging wrapper, and Done closes and clears
 * it. The QR form and the barcode and drawer calls are chosen from the stored settings on every
 * call, and CheckQR and CheckBarcode apply the same choice to given settings without a printer.
 */
#include "printing/uniprint/module.h"

#include <algorithm>
#include <memory>

#include "common/log_text.h"
#include "logging/applog.h"
#include "printing/defprinter/defprinter.h"
#include "printing/pdf/symbols.h"
#include "printing/qrcode/qr_symbol.h"
#include "printing/uniprint/esc_common.h"
#include "printing/uniprint/prn_esc.h"
#include "printing/uniprint/prn_win.h"
#include "printing/uniprint/prn_win_esc.h"

namespace uniprint {
using verolin::Error;
namespace logging = verolin::logging;

namespace {

enum class Kind { kNone, kNetEsc, kQueueEsc, kPdf, kPlain };

Kind KindOf(const Printer& s) {
  switch (s.Type) {
    case 0: return s.LocalConnect ? Kind::kQueueEsc : Kind::kNetEsc;
    case 1: return Kind::kPdf;
    case 4: return Kind::kPlain;
    default: return Kind::kNone;
  }
}

// The PDF kind's line width, used in place of LineLength.
constexpr int kPdfLineWidth = 46;

// How a kind prints a QR code: the call (WriteQrAsImg or WriteQr), its justification and size,
// and the error-correction level of the symbol drawn. Only the ESC/POS queue printer's own
// command (PrnWinEsc::WriteQr) asks the printer for level H; every drawn code (the raster
// image, the PDF cell) is level M, and so is the check for kinds that print no code.
struct QrForm {
  bool as_img;
  uint8_t justify, size;
  qrcode::Level level;
};

QrForm QrFormOf(Kind kind, bool asImage) {
  switch (kind) {
    case Kind::kNetEsc: return {false, 1, 5, qrcode::Level::kM};
    case Kind::kQueueEsc:
      // Only this kind honours asImage: the raster image, drawn at level M, or the printer's own
      // command at level H.
      return asImage ? QrForm{true, 1, 4, qrcode::Level::kM} : QrForm{false, 1, 4, qrcode::Level::kH};
    case Kind::kPdf: return {false, 1, 20, qrcode::Level::kM};
    case Kind::kPlain:
    case Kind::kNone: break;
  }
  // Kinds that print no QR code get zero justification and size, and level M for CheckQR.
  return {false, 0, 0, qrcode::Level::kM};
}

// Module state; unguarded because the service runs one print job at a time.
Printer g_settings;
int g_line_width = 0;
int g_half_width = 0;
// The open printer, owned here; null outside a job and for settings of no kind.
std::unique_ptr<PrinterI> g_current;
// Null makes CurrentSpooler() fall back to the system spooler.
platform::Spooler* g_spooler = nullptr;
pdf::PdfDeps g_pdf_deps;
// Empty means MakePrinter builds the real kind.
PrinterFactory g_factory;

// Each call to a printer goes through one of these, which logs it first.
Error OpenPrint(PrinterI& p, const Printer& settings) {
  logging::Debug("{PRN} Open prn.type %v", settings.Type);
  return p.Open(settings);
}
Error WritePrint(PrinterI& p, uint8_t justify, uint8_t size, const std::string& text) {
  logging::Debug("{PRN} Write Text: %v", verolin::LogText(text));
  return p.Write(justify, size, text);
}
Error WritePrintQr(PrinterI& p, uint8_t justify, uint8_t size, const std::string& data) {
  logging::Debug("{PRN} Write qr: %v", verolin::LogText(data));
  return p.WriteQr(justify, size, data);
}
Error WritePrintQrAsImg(PrinterI& p, uint8_t justify, uint8_t size, const std::string& data) {
  logging::Debug("{PRN} Write qr: %v", verolin::LogText(data));
  return p.WriteQrAsImg(justify, size, data);
}
Error WritePrintBarcode(PrinterI& p, uint8_t justify, const std::string& kind,
                        const std::string& data) {
  logging::Debug("{PRN} Write barcode: type: %v, data: %v", verolin::LogText(kind), verolin::LogText(data));
  return p.WriteBarcode(justify, kind, data);
}
Error SendPrintOpenCashDrawer(PrinterI& p, uint8_t till, uint8_t t1, uint8_t t2) {
  logging::Debug("{PRN} Open cash drawer: till: %v, t1: %v, t2: %v", unsigned{till}, unsigned{t1},
                unsigned{t2});
  return p.SendOpenCashDrawer(till, t1, t2);
}
Error ClosePrint(PrinterI& p, bool cut) {
  logging::Debug("{PRN} Close Cut: %v", cut);
  return p.Close(cut);
}

verolin::Result<std::unique_ptr<PrinterI>> MakePrinter(Kind kind) {
  switch (kind) {
    case Kind::kNetEsc: return std::unique_ptr<PrinterI>(std::make_unique<PrnEsc>());
    case Kind::kQueueEsc: return std::unique_ptr<PrinterI>(std::make_unique<PrnWinEsc>(CurrentSpooler()));
    case Kind::kPlain: return std::unique_ptr<PrinterI>(std::make_unique<PrnWin>(CurrentSpooler()));
    case Kind::kPdf: {
      // A copy, so the stored dependencies keep an unset lookup; the filled-in lookup asks
      // CurrentSpooler() when it runs, not now.
      pdf::PdfDeps deps = g_pdf_deps;
      if (!deps.default_printer_name)
        deps.default_printer_name = [] { return defprinter::GetDefaultPrinterName(CurrentSpooler()).text; };
      return pdf::NewPdfPrinter(std::move(deps));
    }
    case Kind::kNone: break;
  }
  return std::unique_ptr<PrinterI>();
}

}  // namespace

Error NewPrinter(const Printer& settings) {
  // A job that never reached Done must not leave its socket or queue handle behind.
  if (g_current) {
    // A failed close of the old printer is only logged, so the new job still opens.
    if (Error err = ClosePrint(*g_current, false))
      logging::Warn("{PRN} Close of the previous printer: %v", err);
    g_current.reset();
  }
  g_settings = settings;
  // Only the top is capped: zero and negative lengths stay, and format.cpp leaves such lines
  // unpadded.
  g_line_width = std::min(settings.LineLength, kMaxLineLength);
  Kind kind = KindOf(g_settings);
  if (kind == Kind::kPdf) g_line_width = kPdfLineWidth;
  if (kind != Kind::kNone) {
    // The factory serves every kind that has a printer; the kind still decides how the module
    // calls it.
    auto printer = g_factory ? verolin::Result<std::unique_ptr<PrinterI>>(g_factory(g_settings))
                             : MakePrinter(kind);
    if (!printer) return printer.error();
    // On failure the unopened printer is dropped with the result; the previous one was already
    // cleared, so none is current.
    if (Error err = OpenPrint(**printer, g_settings)) return err;
    g_current = std::move(*printer);
  }
  // From the final width: 42 gives 20, the PDF kind's 46 gives 22.
  g_half_width = g_line_width / 2 - 1;
  return {};
}

Error Done(bool cut) {
  if (!g_current) return {};
  Error err = ClosePrint(*g_current, cut);
  // Cleared even when the close fails, so the next job starts without it.
  g_current.reset();
  return err;
}

Error PrintExtendet(uint8_t justify, uint8_t size, const std::string& text) {
  if (!g_current) return {};
  return WritePrint(*g_current, justify, size, text);
}

Error PrintQR(const std::string& data, bool asImage) {
  if (!g_current) return {};
  // The kind comes from the stored settings, so a factory printer is called as that kind would be.
  const QrForm form = QrFormOf(KindOf(g_settings), asImage);
  if (form.as_img) return WritePrintQrAsImg(*g_current, form.justify, form.size, data);
  return WritePrintQr(*g_current, form.justify, form.size, data);
}

Error CheckQR(const Printer& settings, const std::string& data, bool asImage) {
  // Only the error of encoding at the form's level is kept: data that fits a level M symbol may
  // not fit level H.
  return qrcode::Encode(data, QrFormOf(KindOf(settings), asImage).level).error();
}

Error CheckBarcode(const Printer& settings, const std::string& kind, const std::string& data) {
  switch (KindOf(settings)) {
    case Kind::kNetEsc:
    // An encoder with no output suffices, as EncodeBarcode only calls its encode methods.
    case Kind::kQueueEsc: return EncodeBarcode(escpos::Escpos(nullptr), kind, data).error();
    // The PDF kind checks the data as Code 128 whatever the kind name.
    case Kind::kPdf: return pdf::EncodeCode128(data).error();
    case Kind::kPlain:
    case Kind::kNone: break;
  }
  return {};
}

Error PrintBarcode(const std::string& kind, const std::string& data) {
  if (!g_current || KindOf(g_settings) == Kind::kPlain) return {};
  return WritePrintBarcode(*g_current, 1, kind, data);
}

Error OpenCashDrawer(uint8_t till, uint8_t t1, uint8_t t2) {
  // Only the plain kind is skipped; the PDF kind's printer is still asked.
  if (!g_current || KindOf(g_settings) == Kind::kPlain) return {};
  return SendPrintOpenCashDrawer(*g_current, till, t1, t2);
}

PrinterI* CurrentPrinter() { return g_current.get(); }
const Printer& CurrentSettings() { return g_settings; }
int LineWidth() { return g_line_width; }
int HalfWidth() { return g_half_width; }

std::string prnTypes::GoString() const { return verolin::Sprintf("{%v %v}", Value, Name); }

std::vector<prnTypes> GetPrinterTypes() { return {{0, "Esc/Pos"}, {1, "Windows printer"}}; }

std::string PrinterTypesText(const std::vector<prnTypes>& types) {
  std::string out = "[";
  for (size_t i = 0; i < types.size(); ++i) out += (i ? " " : "") + types[i].GoString();
  return out + "]";
}

std::vector<std::string> GetPrinters() {
  auto names = CurrentSpooler().EnumeratePrinters();
  return names ? *names : std::vector<std::string>{};
}

// Checked on each call, so UseSpooler(nullptr) restores the system spooler at once.
platform::Spooler& CurrentSpooler() { return g_spooler ? *g_spooler : platform::SystemSpooler(); }

void UseSpooler(platform::Spooler* spooler) { g_spooler = spooler; }

void UsePdfDeps(pdf::PdfDeps deps) { g_pdf_deps = std::move(deps); }

void UsePrinterFactory(PrinterFactory factory) { g_factory = std::move(factory); }

}  // namespace uniprint
