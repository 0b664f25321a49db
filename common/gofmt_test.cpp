/*
 * Checks Sprintf's default %v form for each argument kind, the verbs with flags, width and
 * precision, the MISSING and EXTRA markers, and FormatDuration in each unit range. Pair shows that
 * a type with GoString is printed through that method.
 */
#include "common/gofmt.h"

#include <gtest/gtest.h>

namespace verolin {
namespace {

struct Pair {
  int a;
  std::string b;
  std::string GoString() const { return Sprintf("{%v %v}", a, b); }
};

// 1e-05 prints in exponent form because its exponent is below -4, while 0.0001 stays plain.
TEST(GoFormat, DefaultForms) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {Sprintf("%v", "text"), "text"},
      {Sprintf("%v", -42), "-42"},
      {Sprintf("%v", 42u), "42"},
      {Sprintf("%v", true), "true"},
      {Sprintf("%v", Error()), "<nil>"},
      {Sprintf("%v", Error::New("boom")), "boom"},
      {Sprintf("%v", 1.5), "1.5"},
      {Sprintf("%v", 100.0), "100"},
      {Sprintf("%v", 123456.0), "123456"},
      {Sprintf("%v", 1e6), "1e+06"},
      {Sprintf("%v", 1234567.0), "1.234567e+06"},
      {Sprintf("%v", 0.0001), "0.0001"},
      {Sprintf("%v", 0.00001), "1e-05"},
      {Sprintf("%v", 0.1 + 0.2), "0.30000000000000004"},
      {Sprintf("%v", -0.5), "-0.5"},
      {Sprintf("%v", 0.0), "0"},
      {Sprintf("%v", Pair{1, "x"}), "{1 x}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(GoFormat, VerbsFlagsAndWidth) {
  // The double nearest 2.675 lies slightly below it, so the C library's %.2f gives 2.67.
  EXPECT_EQ(Sprintf("%.2f", 2.675), "2.67");
  EXPECT_EQ(Sprintf("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042");
  EXPECT_EQ(Sprintf("%-4s|%4s", "ая", "ая"), "ая  |  ая");  // width counts characters
  EXPECT_EQ(Sprintf("%q", "a\"b\n"), "\"a\\\"b\\n\"");
  EXPECT_EQ(Sprintf("%x %X %s", 255, 255, "ok"), "ff FF ok");
  EXPECT_EQ(Sprintf("%t %c %%", false, 0x416), "false Ж %");
  // Each verb with no argument left prints its own MISSING marker.
  EXPECT_EQ(Sprintf("%d %d"), "%!d(MISSING) %!d(MISSING)");
  EXPECT_EQ(Sprintf("x", 1), "x%!(EXTRA int=1)");
}

TEST(GoFormat, Durations) {
  using namespace std::chrono;
  EXPECT_EQ(FormatDuration(nanoseconds(0)), "0s");
  EXPECT_EQ(FormatDuration(nanoseconds(850)), "850ns");
  EXPECT_EQ(FormatDuration(microseconds(850)), "850µs");
  EXPECT_EQ(FormatDuration(nanoseconds(1234500)), "1.2345ms");
  EXPECT_EQ(FormatDuration(milliseconds(2100)), "2.1s");
  EXPECT_EQ(FormatDuration(seconds(90)), "1m30s");
  // Zero minutes between hours and seconds are still written.
  EXPECT_EQ(FormatDuration(hours(2) + seconds(1)), "2h0m1s");
  EXPECT_EQ(FormatDuration(-milliseconds(1)), "-1ms");
}

}  // namespace
}  // namespace verolin
