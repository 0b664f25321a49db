/*
 * Table test of ParseMessageTime: each text is parsed, acceptance must match the row, and accepted
 * results are compared field by field with the wanted wall clock.
 */
#include "service/tolvena/message_time.h"

#include <gtest/gtest.h>

namespace verolin::tolvena {
namespace {

TEST(MessageTime, Forms) {
  struct Case {
    const char* text;
    bool ok;
    WallClock want;
  };
  // The accepted rows cover the zone-less three-digit form, long and one-digit fractions with
  // offsets, and "Z" on a leap day. Each refused row breaks one rule, such as a trailing space, a
  // space for "T" or an offset without a colon.
  const Case cases[] = {
      {"2023-10-02T18:37:05.123", true, {2023, 10, 2, 18, 37}},
      {"2024-01-15T23:59:59.123456789+06:00", true, {2024, 1, 15, 23, 59}},
      {"2024-02-29T00:00:00Z", true, {2024, 2, 29, 0, 0}},
      {"2024-02-29T07:08:09.1-03:30", true, {2024, 2, 29, 7, 8}},
      {"2023-10-02T18:37:05", false, {}},          // neither form: no fraction, no zone
      {"2023-10-02T18:37:05.12", false, {}},       // the stated form has three digits
      {"2023-10-02T18:37:05.123 ", false, {}},
      {"2023-10-02 18:37:05.123", false, {}},
      {"2023-02-29T10:00:00Z", false, {}},         // not a leap year
      {"2023-13-01T10:00:00Z", false, {}},
      {"2023-10-02T24:00:00Z", false, {}},
      {"2023-10-02T18:37:05.Z", false, {}},
      {"2023-10-02T18:37:05+0600", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    auto got = ParseMessageTime(c.text);
    // ASSERT ends the test at the first wrong acceptance, before any field is compared.
    ASSERT_EQ(got.has_value(), c.ok) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->year, c.want.year) << c.text;
    EXPECT_EQ(got->month, c.want.month) << c.text;
    EXPECT_EQ(got->day, c.want.day) << c.text;
    EXPECT_EQ(got->hour, c.want.hour) << c.text;
    EXPECT_EQ(got->minute, c.want.minute) << c.text;
  }
}

}  // namespace
}  // namespace verolin::tolvena
