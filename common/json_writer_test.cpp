/*
 * Checks Marshal and EncodeLine by comparing their exact output with the wire style: key order,
 * string escapes with and without HTML escaping, the shortest number forms, the refusal of NaN and
 * infinities, and nested values. Must wraps Marshal so that a failed write is recorded as a test
 * failure and returns an empty text, which then fails the comparison as well.
 */
#include "common/json_writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace verolin::json {
namespace {

using nlohmann::ordered_json;

std::string Must(const ordered_json& v, WriteOptions options = {}) {
  auto text = Marshal(v, options);
  EXPECT_TRUE(text.ok()) << text.error().text();
  return text.ok() ? *text : "";
}

// ordered_json keeps keys in the order they were first assigned, so the expected text lists
// status, code, message and error in that order. EncodeLine adds the single trailing line feed.
TEST(JsonWriter, KeepsKeyOrderAndEndsLineWithFeed) {
  ordered_json v;
  v["status"] = false;
  v["code"] = 404;
  v["message"] = "Not Found";
  v["error"] = nullptr;
  auto line = EncodeLine(v);
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(*line, "{\"status\":false,\"code\":404,\"message\":\"Not Found\",\"error\":null}\n");
}

TEST(JsonWriter, EscapesStrings) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"q\"\\/", R"("q\"\\/")"},
      {"\n\r\t\b\f\x01\x1f\x7f", "\"\\n\\r\\t\\u0008\\u000c\\u0001\\u001f\x7f\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"Сумма €", "\"Сумма €\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      // Invalid UTF-8: each bad byte becomes one replacement escape.
      {"a\xFFz", R"("a\ufffdz")"},
      {"\xC3", R"("\ufffd")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},          // overlong
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // surrogate
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Must(c.in), c.want) << c.in;
  // With HTML escaping off, the three characters stay raw, but the text is still quoted.
  EXPECT_EQ(Must("<&>", WriteOptions{.escape_html = false}), "\"<&>\"");
  ordered_json key;
  key["<k>"] = 1;
  // Keys go through the same escaping as string values.
  EXPECT_EQ(Must(key), R"({"\u003ck\u003e":1})");
}

TEST(JsonWriter, WritesNumbersInShortestForm) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {5.0, "5"},
      {-3.0, "-3"},
      {0.1, "0.1"},
      {1.005, "1.005"},
      {100.25, "100.25"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e6, "1000000"},
      {123456789.0, "123456789"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {1.25e-10, "1.25e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  // The cases fix where exponent form begins: 1e20 is written in full but 1e21 is not, and
  // 0.000001 is written plainly while 0.0000001 becomes 1e-7.
  for (const auto& c : cases) EXPECT_EQ(Must(c.in), c.want) << c.want;
  // Integers held as int64 or uint64 keep every digit, even at the extremes, which a double could
  // not hold exactly.
  EXPECT_EQ(Must(ordered_json(int64_t{-9223372036854775807 - 1})), "-9223372036854775808");
  EXPECT_EQ(Must(ordered_json(uint64_t{18446744073709551615u})), "18446744073709551615");
}

TEST(JsonWriter, RefusesValuesJsonCannotHold) {
  // A single NaN anywhere in the value fails the whole write, and the message names it.
  auto nan = Marshal(ordered_json::array({1, std::nan("")}));
  ASSERT_FALSE(nan.ok());
  EXPECT_EQ(nan.error().message(), "json: unsupported value: NaN");
  auto inf = Marshal(-std::numeric_limits<double>::infinity());
  ASSERT_FALSE(inf.ok());
  EXPECT_EQ(inf.error().message(), "json: unsupported value: -Inf");
}

TEST(JsonWriter, WritesNestedValues) {
  ordered_json v = ordered_json::parse(R"({"z":[1,2.5,{"a":null}],"a":{},"b":[],"c":true})");
  // Parsing into ordered_json keeps the key order of the text, so writing gives back the same
  // text.
  EXPECT_EQ(Must(v), R"({"z":[1,2.5,{"a":null}],"a":{},"b":[],"c":true})");
}

}  // namespace
}  // namespace verolin::json
