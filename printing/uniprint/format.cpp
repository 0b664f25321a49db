/*
 * Builds printf-style formats that pad a left and a right text to a shared character width, fills
 * them, and sends rules and plain lines to the current printer through PrintExtendet; the wrappers
 * take their widths from the module's LineWidth and HalfWidth.
 */
#include "printing/uniprint/format.h"

#include <algorithm>

#include "common/gofmt.h"
#include "printing/uniprint/module.h"
#include "common/utf8.h"

namespace uniprint {

std::string formatStringRL(int64_t left_len, int64_t right_len, int64_t width,
                           const std::string& separator) {
  // 64 bits: no length or setting can overflow; the bound keeps the padding small.
  width = std::min<int64_t>(width, kMaxLineLength);
  // Each column's share: width 42 with a two-blank separator gives 21 - 2 = 19.
  int64_t half = width / 2 - static_cast<int64_t>(verolin::CodePoints(separator));
  if (2 * half < left_len + right_len) return "%s" + separator + "%s";
  int64_t left_width = half, right_width = half;
  // An overlong text keeps its length and the other column takes what is left of 2 * half: left 25
  // and right 5 in 42 give 25 and 38 - 25 = 13.
  if (left_len > half) {
    left_width = left_len;
    right_width = 2 * half - left_len;
  } else if (right_len > half) {
    left_width = 2 * half - right_len;
    right_width = right_len;
  }
  return verolin::Sprintf("%%-%ds%s%%%ds", left_width, separator, right_width);
}

std::string formatedRL(const std::string& left, const std::string& right, int64_t width,
                       const std::string& separator) {
  std::string format = formatStringRL(static_cast<int64_t>(verolin::CodePoints(left)),
                                      static_cast<int64_t>(verolin::CodePoints(right)), width, separator);
  return verolin::Sprintf(format, left, right);
}

std::string FormatedStringRL(const std::string& left, const std::string& right) {
  return formatedRL(left, right, LineWidth(), "  ");
}

std::string FormatedStringQRL(const std::string& a, const std::string& b, const std::string& c,
                              const std::string& d) {
  return FormatedStringRL(formatedRL(a, b, HalfWidth(), ""), formatedRL(c, d, HalfWidth() - 1, ""));
}

std::string FormatedQuantity(std::optional<uint32_t> thousandths) {
  uint32_t q = thousandths.value_or(0);
  return verolin::Sprintf("%d.%03d", q / 1000, q % 1000);
}

std::string FormatedUint32(uint32_t value) { return verolin::Sprintf("%.6d", value); }

verolin::Error PrintLine() {
  // Widened first: with LineWidth() at INT_MIN, subtracting 2 in int would overflow.
  int64_t n = int64_t{LineWidth()} - 2;
  return PrintExtendet(0, 0, std::string(n > 0 ? static_cast<size_t>(n) : 0, '-'));
}

verolin::Error Print(const std::string& text) { return PrintExtendet(0, 0, text); }

}  // namespace uniprint
