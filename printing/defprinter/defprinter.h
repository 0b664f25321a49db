#pragma once
// The default printer's name, for the PDF printer when no printer is named in the settings.

#include <string>

#include "platform/spooler/spooler.h"

namespace defprinter {

struct PrinterName {
  std::string text;     // UTF-8
  std::u16string wide;  // the same name in UTF-16; c_str() is zero-terminated
};

// The name of the spooler's default printer; empty when there is none or it does not fit 255
// UTF-16 units. Also writes "Printer name: <name>" as one line to standard output.
PrinterName GetDefaultPrinterName(platform::Spooler& spooler = platform::SystemSpooler());

}  // namespace defprinter
