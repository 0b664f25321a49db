#pragma once
// The printing module: one printer at a time for the whole process. A job runs NewPrinter, any
// number of print calls, then Done. The module takes no lock: the service runs one job at a time.
// With no current printer (a kind without a printer, or outside a job) every print call and
// Done succeed without output.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/spooler/spooler.h"
#include "printing/pdf/pdf_printer.h"
#include "printing/uniprint/printer.h"
#include "printing/uniprint/settings.h"

namespace uniprint {

// Creates and opens the printer kind of `settings` (Type 0 with LocalConnect: ESC/POS queue;
// Type 0 without: network ESC/POS; 1: PDF; 4: plain-text queue; others: none) and makes it
// current. A printer still current is closed first. On a failed open no printer is current.
verolin::Error NewPrinter(const Printer& settings);

// Closes the current printer (cutting when `cut`), clears it and returns the close error.
verolin::Error Done(bool cut);

// One line on the current printer. justify 0 left, 1 centre, 2 right; size 0 normal,
// 1 double height, 2 double width.
verolin::Error PrintExtendet(uint8_t justify, uint8_t size, const std::string& text);

// A QR code on the current printer, in the form its kind prints best; `asImage` chooses the
// raster image on the ESC/POS queue kind.
verolin::Error PrintQR(const std::string& data, bool asImage);

// Why the kind of `settings` cannot print `data` as a QR code in the form PrintQR chooses with
// `asImage`, or none: empty data, or more than a symbol of that form's error-correction level
// holds (M for the drawn codes, H for the ESC/POS queue printer's own command). The one check
// for every kind; it needs no printer, so a caller can refuse or leave out a code beforehand.
verolin::Error CheckQR(const Printer& settings, const std::string& data, bool asImage);

// Why the kind of `settings` cannot print a barcode of `kind` with `data`, or none: the ESC/POS
// kinds take "ean13", "ean8" and "code39" with data of that code, the PDF kind draws any kind as
// Code 128 of the data, plain text prints no barcode. It needs no printer, so a refused call opens
// none and sends nothing.
verolin::Error CheckBarcode(const Printer& settings, const std::string& kind, const std::string& data);

// A centred barcode ("ean13", "ean8", "code39"); nothing on the plain-text kind.
verolin::Error PrintBarcode(const std::string& kind, const std::string& data);

// A drawer pulse; nothing on the plain-text and PDF kinds.
verolin::Error OpenCashDrawer(uint8_t till, uint8_t t1, uint8_t t2);

// The open printer, or null. Owned by the module.
PrinterI* CurrentPrinter();
// The settings copied by the last NewPrinter.
const Printer& CurrentSettings();
// Characters per line: LineLength (at most kMaxLineLength), or 46 for the PDF kind.
int LineWidth();
// LineWidth() / 2 - 1, for four-column lines.
int HalfWidth();

// An item of the printer kinds offered to users.
struct prnTypes {
  int32_t Value = 0;  // JSON "value"
  std::string Name;   // JSON "text"
  std::string GoString() const;
};

// {0 "Esc/Pos"} and {1 "Windows printer"}, in this order.
std::vector<prnTypes> GetPrinterTypes();
// The list as %v prints it: "[{0 Esc/Pos} {1 Windows printer}]".
std::string PrinterTypesText(const std::vector<prnTypes>& types);

// Names of the installed printer queues; empty when they cannot be listed.
std::vector<std::string> GetPrinters();

// The spooler behind the queue kinds and GetPrinters; platform::SystemSpooler() unless replaced.
platform::Spooler& CurrentSpooler();
// Replaces the spooler (tests); null restores the system spooler.
// REQUIRES: no job is running; `spooler` outlives its use.
void UseSpooler(platform::Spooler* spooler);

// What the PDF kind takes from the service (data folder, viewer launcher). An unset default
// printer lookup asks CurrentSpooler(). REQUIRES: no job is running.
void UsePdfDeps(pdf::PdfDeps deps);

// Makes the printer object NewPrinter opens for a kind that has one (tests record the calls
// there); the kind in the settings still chooses how the module calls it. An empty function
// restores the real kinds. REQUIRES: no job is running.
using PrinterFactory = std::function<std::unique_ptr<PrinterI>(const Printer& settings)>;
void UsePrinterFactory(PrinterFactory factory);

}  // namespace uniprint
