#pragma once
// Rounding of the amounts and quantities that the drivers send to the service.

#include <type_traits>

namespace unt {

// The widest floating type of the build: 80-bit extended in the 32-bit library, double in the
// 64-bit one (the host platform has no extended type there). Chosen by pointer size, so that
// both libraries round as the drivers always have.
using WidestFloat = std::conditional_t<sizeof(void*) == 4, long double, double>;

// Half to even of x / 0.1^n, multiplied back by 0.1^n; the factor 0.1^n is formed by
// repeated multiplication in WidestFloat. The result carries that type's rounding error
// (RoundHalfEven(100, 2) may lie one binary digit above 100). A value that is not finite,
// or too large to have a fraction, comes back unchanged. REQUIRES: n >= 0.
WidestFloat RoundHalfEven(WidestFloat x, int n);

// The double nearest to the text of x written with n decimals (-0 becomes 0). Turns the
// rounding error above back into the amount it stands for: SnapToDecimals(100.00000000000001,
// 2) is 100. A value that is not finite comes back unchanged. REQUIRES: n >= 0.
double SnapToDecimals(WidestFloat x, int n);

// What the drivers send for a value of n decimals: SnapToDecimals(RoundHalfEven(x, n), n).
// RoundDecimals(2.675, 2) is 2.67 (the double nearest to 2.675 lies just below it).
double RoundDecimals(double x, int n);

// x as a fixed-point amount of four decimal places, given back as the double nearest to it:
// x's exact binary value rounded to the nearest ten-thousandth, halves to even, so every build
// gives the same value (CurrencyAmount(1.00005) is 1.0001: that double lies just above 1.00005).
// Throws std::out_of_range for a value that is not finite or beyond the fixed-point range
// (about ±9.2e14).
double CurrencyAmount(double x);

}  // namespace unt
