#include "printing/defprinter/defprinter.h"

#include <cstdio>

#include "common/utf8.h"

namespace defprinter {
namespace {

// The name must fit the lookup buffer of 256 UTF-16 units with its terminating zero.
constexpr size_t kBufferUnits = 256;

}  // namespace

PrinterName GetDefaultPrinterName(platform::Spooler& spooler) {
  PrinterName name;
  auto found = spooler.DefaultPrinter();
  if (found) {
    std::u16string wide = verolin::ToUtf16(*found);
    // The name ends at its first zero unit, as the lookup buffer would hold it.
    size_t zero = wide.find(u'\0');
    if (zero != std::u16string::npos) {
      wide.resize(zero);
      found->resize(found->find('\0'));
    }
    if (wide.size() < kBufferUnits) {
      name.text = *found;
      name.wide = wide;
    }
  }
  std::printf("Printer name: %s\n", name.text.c_str());
  std::fflush(stdout);
  return name;
}

}  // namespace defprinter
