#pragma once
// Exact decimal numbers of unbounded precision for amounts, quantities and rates.
// A Decimal is coefficient x 10^exponent; every operation is exact except Round and Div,
// which round half away from zero. Values are immutable; copying is cheap enough for amounts.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include <gmpxx.h>

#include "common/error.h"

namespace verolin {

class Decimal {
 public:
  // Zero.
  Decimal() = default;
  static Decimal FromInt(int64_t v);
  static Decimal FromUint(uint64_t v);
  // The double through its shortest text that reads back as the same double, so 0.1 is exactly
  // 0.1 and 1.005 exactly 1.005. Fails for NaN and infinities.
  static Result<Decimal> FromDouble(double d);
  // Reads "-12.345", "7", "+0.5", "1e-05", "2.5E3". Fails on anything else (empty text included).
  static Result<Decimal> Parse(std::string_view text);

  Decimal operator+(const Decimal& o) const;
  Decimal operator-(const Decimal& o) const;
  Decimal operator*(const Decimal& o) const;
  Decimal operator-() const;
  friend bool operator==(const Decimal& a, const Decimal& b) { return a.Compare(b) == 0; }
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    return a.Compare(b) <=> 0;
  }

  // this / divisor rounded half away from zero to 16 places. Fails on division by zero.
  Result<Decimal> Div(const Decimal& divisor) const;
  // Rounded half away from zero to `places` digits after the point (2.345 -> 2.35,
  // -2.345 -> -2.35). REQUIRES: places >= 0.
  Decimal Round(int places) const;
  Decimal Abs() const;
  // -1, 0 or 1.
  int Sign() const;
  bool IsZero() const { return Sign() == 0; }

  // The whole part, truncated toward zero. Fails when it is negative or beyond 64 bits.
  Result<uint64_t> WholeUnits() const;
  // The whole part, truncated toward zero, as a signed 64-bit number; fails beyond its range.
  Result<int64_t> WholeInt64() const;
  // The first two digits after the point of |this|, 0 to 99 (12.349 -> 34).
  uint32_t Hundredths() const;

  // Plain decimal text without exponent and without trailing zeros after the point:
  // 10.50 -> "10.5", 5.00 -> "5", -0.001 -> "-0.001".
  std::string String() const;
  // For %v in formats.
  std::string GoString() const { return String(); }

 private:
  Decimal(mpz_class coefficient, int64_t exponent);
  int Compare(const Decimal& o) const;
  // The same value with exponent `exp`. REQUIRES: exp <= exponent_.
  mpz_class CoefficientAt(int64_t exp) const;

  mpz_class coefficient_;
  int64_t exponent_ = 0;
};

}  // namespace verolin
