/*
 * Tests Decimal through its public interface: building values from doubles and text, exact
 * arithmetic and ordering, half-away-from-zero rounding, division to 16 places, and reading out
 * whole units and hundredths. The D and F helpers turn a failed construction into a test failure
 * and fall back to zero, so the remaining checks in a test still run. Most cases compare String()
 * output, so they also check the plain-text form.
 */
#include "common/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/gofmt.h"

namespace verolin {
namespace {

Decimal D(std::string_view text) {
  auto d = Decimal::Parse(text);
  EXPECT_TRUE(d.ok()) << text;
  // Returning Decimal() on failure keeps the caller's chained call valid; the EXPECT above has
  // already recorded the failure.
  return d.ok() ? *d : Decimal();
}

Decimal F(double v) {
  auto d = Decimal::FromDouble(v);
  EXPECT_TRUE(d.ok()) << v;
  return d.ok() ? *d : Decimal();
}

TEST(Decimal, DoublesTakeTheirShortestText) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0.1, "0.1"},           {1.005, "1.005"},     {2.675, "2.675"},
      {0.1 + 0.2, "0.30000000000000004"},           {19.99, "19.99"},
      {-50.5, "-50.5"},       {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},    {123456789.125, "123456789.125"},
      {0.0, "0"},             {-0.0, "0"},          {100.0, "100"},
      {4294967.296, "4294967.296"},
  };
  for (const auto& c : cases) EXPECT_EQ(F(c.in).String(), c.want) << c.in;
  // 5e-324 is the smallest positive subnormal double, so its shortest text expands to 323 zeros
  // after the point followed by 5.
  EXPECT_EQ(F(5e-324).String(), "0." + std::string(323, '0') + "5");

  EXPECT_FALSE(Decimal::FromDouble(std::nan("")).ok());
  EXPECT_FALSE(Decimal::FromDouble(std::numeric_limits<double>::infinity()).ok());
}

TEST(Decimal, ParseAndPlainText) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"10.50", "10.5"}, {"5.00", "5"},       {"-0.001", "-0.001"}, {"+7", "7"},
      {"1e-05", "0.00001"}, {"2.5E3", "2500"}, {"000.100", "0.1"},   {".5", "0.5"},
      {"5.", "5"},       {"-0.00", "0"},      {"12.05", "12.05"},
  };
  for (const auto& c : cases) EXPECT_EQ(D(c.in).String(), c.want) << c.in;

  // These must fail: a lone sign or point, a dangling exponent, blanks on either side, hex, a
  // comma separator, NaN and a huge exponent.
  for (const char* bad : {"", "-", ".", "1.2.3", "abc", "1e", "1e+", "1 ", " 1", "0x10", "1e99999",
                          "NaN", "12,5"}) {
    EXPECT_FALSE(Decimal::Parse(bad).ok()) << bad;
  }
}

TEST(Decimal, ExactArithmeticAndOrder) {
  // The doubles 0.1 and 0.2 add to 0.30000000000000004, but FromDouble takes each one's shortest
  // text, so the Decimal sum is exactly 0.3.
  EXPECT_EQ((F(0.1) + F(0.2)).String(), "0.3");
  EXPECT_EQ((F(1.1) * F(3)).String(), "3.3");
  EXPECT_EQ((D("100") - D("98.5")).String(), "1.5");
  EXPECT_EQ((D("19.99") * D("5")).String(), "99.95");
  EXPECT_EQ((-D("2.5")).String(), "-2.5");
  EXPECT_EQ(D("-3.25").Abs().String(), "3.25");
  // Equality compares values, not representations, so 1.50 equals 1.5 although the two were parsed
  // with different exponents.
  EXPECT_EQ(D("1.50"), D("1.5"));
  EXPECT_LT(D("1.49"), D("1.5"));
  EXPECT_GT(D("-1"), D("-1.01"));
  EXPECT_EQ(D("0.000").Sign(), 0);
  EXPECT_TRUE(D("0.000").IsZero());
  EXPECT_EQ(D("-0.1").Sign(), -1);
  EXPECT_EQ(Decimal::FromInt(-42).String(), "-42");
  EXPECT_EQ(Decimal::FromUint(18446744073709551615u).String(), "18446744073709551615");
  // %v reaches Decimal through GoString, which returns String(), so the trailing zero of 12.50 is
  // dropped.
  EXPECT_EQ(Sprintf("limit %v", D("12.50")), "limit 12.5");
}

TEST(Decimal, RoundsHalfAwayFromZero) {
  struct Case {
    const char* in;
    int places;
    const char* want;
  } cases[] = {
      {"2.345", 2, "2.35"},  {"2.3449", 2, "2.34"}, {"-2.345", 2, "-2.35"}, {"1.005", 2, "1.01"},
      {"0.0005", 3, "0.001"}, {"0.0004", 3, "0"},   {"0.9995", 2, "1"},     {"2.5", 0, "3"},
      {"-2.5", 0, "-3"},     {"2.4999", 0, "2"},    {"7", 2, "7"},          {"1.10", 1, "1.1"},
      {"-0.004", 2, "0"},    {"99.995", 2, "100"},
  };
  // The rounding carry can run into the whole part: 0.9995 at 2 places becomes 1.00, printed "1",
  // and 99.995 becomes 100.
  for (const auto& c : cases) EXPECT_EQ(D(c.in).Round(c.places).String(), c.want) << c.in;
  // F(1.005) is exactly 1.005 rather than the double just below it, so rounding gives 1.01 and not
  // 1.00.
  EXPECT_EQ(F(1.005).Round(2).String(), "1.01");
}

TEST(Decimal, DivisionRoundsToSixteenPlaces) {
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"1", "3", "0.3333333333333333"},
      {"2", "3", "0.6666666666666667"},
      {"-2", "3", "-0.6666666666666667"},
      {"2", "-3", "-0.6666666666666667"},
      {"1344", "112", "12"},               // 12 % VAT on 112.00: 12 * 112 / 112
      {"1200", "112", "10.7142857142857143"},
      {"1", "0.0000000000000003", "3333333333333333.3333333333333333"},
      {"0.00000000000000005", "1", "0.0000000000000001"},
      {"0.00000000000000004", "1", "0"},
  };
  // The 16 places count after the point whatever the magnitude: 1 / 3e-16 keeps 16 whole digits
  // and 16 fraction digits, and 5e-17 rounds up to 1e-16 while 4e-17 rounds to 0.
  for (const auto& c : cases) {
    auto q = D(c.a).Div(D(c.b));
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q->String(), c.want) << c.a << "/" << c.b;
  }
  auto zero = D("1").Div(D("0.00"));
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().message(), "decimal division by 0");
}

TEST(Decimal, WholeUnitsHundredthsAndRanges) {
  struct Case {
    const char* in;
    uint64_t units;
    uint32_t hundredths;
  } cases[] = {
      {"1500.50", 1500, 50}, {"0.00", 0, 0},  {"10.01", 10, 1},     {"50.5", 50, 50},
      {"12.349", 12, 34},    {"0.999", 0, 99}, {"18446744073709551615.99", 18446744073709551615u, 99},
      {"7e2", 700, 0},
  };
  for (const auto& c : cases) {
    auto units = D(c.in).WholeUnits();
    ASSERT_TRUE(units.ok()) << c.in;
    EXPECT_EQ(*units, c.units) << c.in;
    EXPECT_EQ(D(c.in).Hundredths(), c.hundredths) << c.in;
  }
  // Hundredths reads the absolute value, so -3.75 gives 75.
  EXPECT_EQ(D("-3.75").Hundredths(), 75u);

  // This is 2^64, one past the largest uint64.
  auto big = D("18446744073709551616").WholeUnits();
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(),
            "decimal 18446744073709551616 is out of range of a 64-bit unsigned number");
  EXPECT_FALSE(D("-1").WholeUnits().ok());
  // Truncation toward zero comes before the sign check, so -0.5 becomes 0 and passes while -1
  // fails.
  EXPECT_TRUE(D("-0.5").WholeUnits().ok());  // truncates to 0

  // Truncating toward zero gives exactly INT64_MIN, whose magnitude is one more than INT64_MAX;
  // 9223372036854775808 below is INT64_MAX + 1 and fails.
  auto i = D("-9223372036854775808.7").WholeInt64();
  ASSERT_TRUE(i.ok());
  EXPECT_EQ(*i, std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(D("9223372036854775808").WholeInt64().ok());
}

}  // namespace
}  // namespace verolin
