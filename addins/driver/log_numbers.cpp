#include "addins/driver/log_numbers.h"

#include <charconv>

namespace driver {

std::string GeneralNumber(double value) {
  char buffer[32];  // sign, 15 digits, point and exponent
  auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return std::string(buffer, written.ptr);
}

std::string TwoDecimals(double value) {
  char buffer[400];  // room for the largest double in fixed form
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return std::string(buffer, written.ptr);
}

}  // namespace driver
