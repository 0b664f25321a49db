/*
 * Tests the day-count conversions: host calendar structures to day counts, including the fallbacks
 * for impossible dates and times, rejection of fields outside 0..65535, and a round trip from a
 * calendar time back to its fields.
 */
#include "addins/unt/date_time.h"

#include <gtest/gtest.h>

namespace unt {
namespace {

// Takes the year minus 1900 and a zero-based month, as the host structure stores them.
platform::TTm MakeTm(int year, int mon0, int mday, int hour, int min, int sec) {
  platform::TTm tm{};
  tm.tm_year = year;
  tm.tm_mon = mon0;
  tm.tm_mday = mday;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  return tm;
}

TEST(DateTime, CalendarTimesBecomeDayCounts) {
  const double time_1430_15 = (14 * 3600 + 30 * 60 + 15) / 86400.0;
  struct Case {
    platform::TTm tm;
    double days;
  } cases[] = {
      {MakeTm(124, 2, 5, 14, 30, 15), 45356 + time_1430_15},  // 2024-03-05 14:30:15
      {MakeTm(-1, 11, 30, 0, 0, 0), 0},                        // 1899-12-30, the epoch
      {MakeTm(124, 2, 0, 14, 30, 15), time_1430_15},           // day 0: the epoch's date
      {MakeTm(124, 12, 5, 6, 0, 0), 0.25},                     // month 13
      {MakeTm(124, 1, 30, 0, 0, 0), 0},                        // 30 February
      {MakeTm(124, 1, 29, 24, 0, 0), 45351},                   // hour 24: midnight
      {MakeTm(-1, 11, 29, 6, 0, 0), -1.25},                    // before the epoch
  };
  for (const Case& c : cases) {
    std::optional<double> days = DateTimeFromTm(c.tm);
    ASSERT_TRUE(days.has_value());
    // The message shows the raw structure fields, so a failing case can be found among the table
    // entries.
    EXPECT_DOUBLE_EQ(*days, c.days) << c.tm.tm_year << "-" << c.tm.tm_mon << "-" << c.tm.tm_mday;
  }
}

TEST(DateTime, FieldsOutOfRangeAreRefused) {
  EXPECT_FALSE(DateTimeFromTm(MakeTm(124, -1, 5, 0, 0, 0)));
  EXPECT_FALSE(DateTimeFromTm(MakeTm(124, 2, -5, 0, 0, 0)));
  EXPECT_FALSE(DateTimeFromTm(MakeTm(124, 2, 5, 70000, 0, 0)));
  // -1901 gives year -1 and 65536 - 1900 gives year 65536, both outside the checked range.
  EXPECT_FALSE(DateTimeFromTm(MakeTm(-1901, 2, 5, 0, 0, 0)));
  EXPECT_FALSE(DateTimeFromTm(MakeTm(65536 - 1900, 2, 5, 0, 0, 0)));
}

TEST(DateTime, DayCountsReadBackAsCalendarTimes) {
  CivilTime t = CivilFromDateTime(DateTimeFromCivil({2024, 3, 5, 14, 30, 15}));
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 5);
  EXPECT_EQ(t.hour, 14);
  EXPECT_EQ(t.minute, 30);
  EXPECT_EQ(t.second, 15);
  // Before the epoch the fraction counts forward from midnight, so -1.25 is 29 December at 06:00.
  CivilTime before = CivilFromDateTime(-1.25);
  EXPECT_EQ(before.day, 29);
  EXPECT_EQ(before.hour, 6);
}

}  // namespace
}  // namespace unt
