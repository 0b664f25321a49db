#include "addins/unt/rounding.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace unt {

WidestFloat RoundHalfEven(WidestFloat x, int n) {
  if (!std::isfinite(x)) return x;
  WidestFloat factor = 1;
  const WidestFloat tenth = WidestFloat(1) / WidestFloat(10);
  for (int i = 0; i < n; ++i) factor *= tenth;
  const WidestFloat scaled = x / factor;
  if (!std::isfinite(scaled)) return x;
  // nearbyint rounds in the current mode, which is to nearest with ties to even.
  return std::nearbyint(scaled) * factor;
}

double SnapToDecimals(WidestFloat x, int n) {
  if (!std::isfinite(x)) return static_cast<double>(x);
  // Written and read back without the locale: the host may use a decimal comma.
  std::string text(64 + static_cast<size_t>(n), '\0');
  for (;;) {
    auto written = std::to_chars(text.data(), text.data() + text.size(), x,
                                 std::chars_format::fixed, n);
    if (written.ec == std::errc()) {
      text.resize(static_cast<size_t>(written.ptr - text.data()));
      break;
    }
    text.resize(text.size() * 4);
  }
  double snapped = 0;
  auto read = std::from_chars(text.data(), text.data() + text.size(), snapped);
  // Only a value beyond double's range fails to read back; it is as large as it gets.
  if (read.ec != std::errc()) return static_cast<double>(x);
  return snapped == 0 ? 0.0 : snapped;
}

double RoundDecimals(double x, int n) { return SnapToDecimals(RoundHalfEven(x, n), n); }

double CurrencyAmount(double x) {
  // Below this, the amount's ten-thousandths fit 64 bits.
  constexpr double kLimit = 922337203685477.0;
  if (!(std::fabs(x) < kLimit)) {
    char shown[32];
    auto end = std::to_chars(shown, shown + sizeof shown, x).ptr;
    throw std::out_of_range(std::string(shown, end) + " is not an amount of four decimal places");
  }
  // Every digit of the binary value: a double has at most 1074 digits after the point, and
  // below the limit at most 15 before it.
  char digits[1100];
  auto end = std::to_chars(digits, digits + sizeof digits, std::fabs(x),
                           std::chars_format::fixed, 1074).ptr;
  const std::string_view text(digits, static_cast<size_t>(end - digits));
  const size_t point = text.find('.');
  int64_t kept = 0;  // whole ten-thousandths
  for (char c : text.substr(0, point + 5)) {
    if (c != '.') kept = kept * 10 + (c - '0');
  }
  const std::string_view rest = text.substr(point + 5);
  const bool beyond_five = rest.find_first_not_of('0', 1) != std::string_view::npos;
  const bool above_half = rest[0] > '5' || (rest[0] == '5' && beyond_five);
  const bool half = rest[0] == '5' && !beyond_five;
  if (above_half || (half && kept % 2 == 1)) ++kept;
  if (kept == 0) return 0.0;  // no negative zero
  // Read back from its decimal text: the nearest double, whatever the build's arithmetic.
  std::string fixed = std::to_string(kept);
  if (fixed.size() < 5) fixed.insert(0, 5 - fixed.size(), '0');
  fixed.insert(fixed.size() - 4, ".");
  if (x < 0) fixed.insert(0, "-");
  double value = 0;
  std::from_chars(fixed.data(), fixed.data() + fixed.size(), value);
  return value;
}

}  // namespace unt
