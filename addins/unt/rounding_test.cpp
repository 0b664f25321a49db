#include "addins/unt/rounding.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

namespace unt {
namespace {

struct RoundCase {
  double x;
  int n;
  double expected;
};

// The same table runs in the 32-bit build, where the rounding is done in extended precision.
TEST(Rounding, SendsTheDecimalValue) {
  const RoundCase cases[] = {
      {100, 2, 100},                   // not 100.00000000000001
      {200, 2, 200},
      {2.675, 2, 2.67},                // the double nearest to 2.675 lies below it
      {0.125 + 0.00000001, 2, 0.13},   // the constant the fiscal line adds to its product
      {0.5, 2, 0.5},
      {0.25, 3, 0.25},
      {1.005, 2, 1.0},
      {2.5, 0, 2},                     // halves to the even neighbour
      {3.5, 0, 4},
      {-2.5, 0, -2},
      {12.34567, 4, 12.3457},
      {1500, 4, 1500},
      {-200, 4, -200},
      {-10.004, 2, -10},
      {19.999, 2, 20},
      {0.3333333, 3, 0.333},
      {123456.789, 2, 123456.79},
      {1e300, 2, 1e300},
  };
  for (const RoundCase& c : cases) {
    EXPECT_EQ(RoundDecimals(c.x, c.n), c.expected) << c.x << " to " << c.n << " places";
  }
}

TEST(Rounding, ZeroHasNoSign) {
  double zero = RoundDecimals(-0.001, 2);
  EXPECT_EQ(zero, 0.0);
  EXPECT_FALSE(std::signbit(zero));
}

TEST(Rounding, ValuesWithoutDecimalsPassUnchanged) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(RoundDecimals(inf, 2), inf);
  EXPECT_EQ(RoundDecimals(-inf, 3), -inf);
  EXPECT_TRUE(std::isnan(RoundDecimals(std::numeric_limits<double>::quiet_NaN(), 2)));
  EXPECT_EQ(RoundDecimals(std::numeric_limits<double>::max(), 3),
            std::numeric_limits<double>::max());
}

TEST(Rounding, FactorIsFormedByRepeatedMultiplication) {
  if constexpr (sizeof(void*) == 8) {
    // 0.1 * 0.1 lies above 0.01, so in double 100 comes back one binary digit above 100;
    // the snap to the decimal text removes that.
    EXPECT_EQ(RoundHalfEven(100, 2), std::nextafter(100.0, 200.0));
  } else {
    EXPECT_TRUE((std::is_same_v<WidestFloat, long double>));
  }
  EXPECT_EQ(SnapToDecimals(RoundHalfEven(100, 2), 2), 100.0);
}

// Rounded on the double's exact value, so both builds agree: the doubles nearest to 1.00005
// and 2.00015 lie above the half, 0.03125 and 0.09375 are exact halves.
TEST(Rounding, CurrencyAmountIsExactOnTheBinaryValue) {
  struct Case {
    double x;
    double expected;
  } cases[] = {
      {1.00005, 1.0001},   {0.00005, 0.0001}, {2.00015, 2.0002},  {10, 10},
      {0.1, 0.1},          {0.03125, 0.0312}, {0.09375, 0.0938},  {0.00015, 0.0001},
      {-1.00005, -1.0001}, {12.34567, 12.3457}, {-0.00004, 0.0}, {5e-324, 0.0},
      {922337203685476.875, 922337203685476.875},
  };
  for (const Case& c : cases) {
    double amount = CurrencyAmount(c.x);
    EXPECT_EQ(amount, c.expected) << c.x;
    EXPECT_FALSE(std::signbit(amount) && amount == 0) << c.x;
  }
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double x : {nan, inf, -inf, 922337203685477.0, -1e300}) {
    EXPECT_THROW(CurrencyAmount(x), std::out_of_range) << x;
  }
}

}  // namespace
}  // namespace unt
