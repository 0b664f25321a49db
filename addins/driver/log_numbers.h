#pragma once
// How the drivers' log lines write numbers. Neither depends on the process locale: the host
// may have set one whose decimal separator is a comma.

#include <string>

namespace driver {

// "%g": the general number format with 15 significant digits, trailing zeros dropped (1500.5,
// 0.125, 1e+15, 1e-05). 1C's numbers are decimals, so this gives back the decimal it passed.
std::string GeneralNumber(double value);

// "%f": two decimals (1500.50, -0.13).
std::string TwoDecimals(double value);

}  // namespace driver
