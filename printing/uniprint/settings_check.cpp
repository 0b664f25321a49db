/*
 * Refuses printer settings whose LineLength lies outside 0..kMaxLineLength and leaves every other
 * field unchecked.
 */
#include "printing/uniprint/settings_check.h"

#include "common/gofmt.h"

namespace uniprint {

verolin::Error CheckPrinterSettings(const Printer& s) {
  if (s.LineLength >= 0 && s.LineLength <= kMaxLineLength) return {};
  return verolin::Error::New(
      verolin::Sprintf("LineLength: %d is out of range 0..%d", s.LineLength, kMaxLineLength));
}

}  // namespace uniprint
