/*
 * Checks the money conversions on worked values: the rounding and sign of DecimalToMoney, its
 * refusal past 64 bits, coins read as digits, and the local date and time under a fixed zone.
 */
#include "service/tolvena/money.h"

#include <gtest/gtest.h>

#include <limits>

#include "protocol/v125/common.pb.h"

namespace verolin::tolvena {
namespace {

// Dereferences without a check, so only finite values may be passed.
Decimal D(double d) { return *AmountOf(d, "test"); }

TEST(MoneyTest, DecimalToMoneyRoundsHalfAwayFromZeroAndDropsTheSign) {
  struct Case {
    double in;
    uint64_t bills;
    uint32_t coins;
  } cases[] = {
      {1.005, 1, 1},  {50.5, 50, 50}, {10.005, 10, 1},  {-2.345, 2, 35}, {2.3449, 2, 34},
      {0, 0, 0},      {0.004, 0, 0},  {0.1 + 0.2, 0, 30}, {19.99 * 2, 39, 98}, {1e15, 1000000000000000, 0},
  };
  // Rounding works on the shortest text, so 1.005 rounds half away to 1.01. 0.1 + 0.2 is
  // 0.30000000000000004, which gives 30 coins. -2.345 keeps only its magnitude, 2.35.
  for (const auto& c : cases) {
    kkm::proto::Money m;
    ASSERT_TRUE(DecimalToMoney(D(c.in), &m).ok()) << c.in;
    EXPECT_TRUE(m.has_bills() && m.has_coins());
    EXPECT_EQ(m.bills(), c.bills) << c.in;
    EXPECT_EQ(m.coins(), c.coins) << c.in;
  }
}

// 2e19 lies above 2^64 (about 1.84e19), so bills cannot hold it and must stay unset.
TEST(MoneyTest, TooLargeForBillsIsRefused) {
  kkm::proto::Money m;
  EXPECT_TRUE(DecimalToMoney(D(2e19), &m));
  EXPECT_FALSE(m.has_bills());
  EXPECT_TRUE(DecimalToMoney(D(1.8e19), &m).ok());  // below 2^64
  EXPECT_FALSE(AmountOf(std::numeric_limits<double>::quiet_NaN(), "cash").ok());
}

TEST(MoneyTest, MoneyToDecimalReadsCoinsAsDigits) {
  kkm::proto::Money m;
  m.set_bills(98);
  m.set_coins(5);
  EXPECT_EQ(MoneyToDecimal(m).String(), "98.05");
  m.set_coins(150);  // beyond 99: read as further digits
  EXPECT_EQ(MoneyToDecimal(m).String(), "98.15");
  m.set_bills(0);
  m.set_coins(0);
  EXPECT_EQ(MoneyToDecimal(m).String(), "0");
}

TEST(MoneyTest, DateTimeIsTheLocalWallClock) {
  ::setenv("TZ", "Asia/Almaty", 1);
  ::tzset();
  // The expected values put the zone six hours ahead of UTC. That moves 22:13:20 on the 14th to
  // 04:13:20 on the 15th.
  kkm::proto::DateTime dt;
  DateTimeToKkmDateTime(1700000000, &dt);  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(dt.date().year(), 2023u);
  EXPECT_EQ(dt.date().month(), 11u);
  EXPECT_EQ(dt.date().day(), 15u);
  EXPECT_EQ(dt.time().hour(), 4u);
  EXPECT_EQ(dt.time().minute(), 13u);
  EXPECT_EQ(dt.time().second(), 20u);
}

}  // namespace
}  // namespace verolin::tolvena
