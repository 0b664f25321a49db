// Exact integers from JSON number text.

#include "protocol/v125/json_integer.h"

#include <gtest/gtest.h>

#include <string>

namespace verolin::protocol {
namespace {

// The sign and magnitude are compared only for kOk, because other statuses keep whatever the
// parser had set, such as the negative flag for "-".
TEST(JsonInteger, ParsesExactly) {
  using S = JsonInteger::Status;
  struct Case {
    std::string text;
    S status;
    bool negative;
    uint64_t magnitude;
  };
  // 9007199254740993 is 2^53+1, which a double would round. "1844674407370955161.5e1" reaches
  // 2^64-1 only through exact digit shifting. "-0" keeps its sign with magnitude 0.
  const Case cases[] = {
      {"0", S::kOk, false, 0},
      {"-0", S::kOk, true, 0},
      {"18446744073709551615", S::kOk, false, 18446744073709551615ULL},
      {"-9223372036854775808", S::kOk, true, 9223372036854775808ULL},
      {"9007199254740993", S::kOk, false, 9007199254740993ULL},
      {"1.0", S::kOk, false, 1},
      {"150e-1", S::kOk, false, 15},
      {"1E+2", S::kOk, false, 100},
      {"1844674407370955161.5e1", S::kOk, false, 18446744073709551615ULL},
      {"0.000", S::kOk, false, 0},
      {"0e99999999999999999999", S::kOk, false, 0},
      {"1.5", S::kFraction, false, 0},
      {"15e-1", S::kFraction, false, 0},
      {"1e-99999999999999999999", S::kFraction, false, 0},
      {"18446744073709551616", S::kTooLarge, false, 0},
      {"1e20", S::kTooLarge, false, 0},
      {"1e99999999999999999999", S::kTooLarge, false, 0},
      {"", S::kNotANumber, false, 0},
      {"-", S::kNotANumber, true, 0},
      {"01", S::kNotANumber, false, 0},
      {"+1", S::kNotANumber, false, 0},
      {"1.", S::kNotANumber, false, 0},
      {".5", S::kNotANumber, false, 0},
      {"1e", S::kNotANumber, false, 0},
      {"1 ", S::kNotANumber, false, 0},
      {"0x10", S::kNotANumber, false, 0},
  };
  // Each expectation prints the input text so that a failing case can be found.
  for (const Case& c : cases) {
    const JsonInteger got = ParseJsonInteger(c.text);
    EXPECT_EQ(got.status, c.status) << c.text;
    if (c.status == S::kOk) {
      EXPECT_EQ(got.negative, c.negative) << c.text;
      EXPECT_EQ(got.magnitude, c.magnitude) << c.text;
    }
  }
}

}  // namespace
}  // namespace verolin::protocol
