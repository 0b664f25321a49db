#include "printing/uniprint/settings_check.h"

#include "common/gofmt.h"

namespace uniprint {

verolin::Error CheckPrinterSettings(const Printer& s) {
  struct Field {
    const char* name;
    int32_t value, max;
  };
  const Field fields[] = {
      {"LineLength", s.LineLength, kMaxLineLength},
      {"PrinterEscPos.CodePage", s.PrinterEscPos.CodePage, 255},
      {"Drawer.Number", s.Drawer.Number, 255},
      {"Drawer.Time1", s.Drawer.Time1, 255},
      {"Drawer.Time2", s.Drawer.Time2, 255},
  };
  for (const Field& f : fields) {
    if (f.value < 0 || f.value > f.max)
      return verolin::Error::New(verolin::Sprintf("%s: %d is out of range 0..%d", f.name, f.value, f.max));
  }
  return {};
}

}  // namespace uniprint
