#include "addins/unt/rounding.h"

#include <charconv>
#include <cmath>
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
  // The text of x's exact binary value to four decimals, halves to even, read back.
  return SnapToDecimals(x, 4);
}

}  // namespace unt
