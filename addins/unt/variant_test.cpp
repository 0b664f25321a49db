/*
 * Exercises the kind each constructor picks, the text form of every kind, and how texts and
 * numbers are read as Booleans and doubles, including refusals.
 */
#include "addins/unt/variant.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace unt {
namespace {

// A plain int literal picks int32_t and a string literal picks UTF-8 text, not a pointer or
// Boolean.
TEST(Variant, HoldsTheKindItWasMadeFrom) {
  EXPECT_EQ(Variant().kind(), Variant::Kind::kEmpty);
  EXPECT_EQ(Variant("text").kind(), Variant::Kind::kText);
  EXPECT_EQ(Variant(std::string("text")).kind(), Variant::Kind::kText);
  EXPECT_EQ(Variant(true).kind(), Variant::Kind::kBool);
  EXPECT_EQ(Variant(2005).kind(), Variant::Kind::kI4);
  EXPECT_EQ(Variant(int64_t{1}).kind(), Variant::Kind::kI8);
  EXPECT_EQ(Variant(1.5).kind(), Variant::Kind::kR8);
  EXPECT_EQ(Variant(std::u16string(u"x")).kind(), Variant::Kind::kWideText);
}

// Covers sign and width extremes, float shortest forms, currency trimming and a negative fraction,
// and the date-time layout.
TEST(Variant, TextForms) {
  struct Case {
    Variant v;
    std::string text;
  } cases[] = {
      {Variant(), ""},
      {Null{}, ""},
      {int8_t{-5}, "-5"},
      {uint8_t{200}, "200"},
      {int32_t{2005}, "2005"},
      {uint64_t{18446744073709551615u}, "18446744073709551615"},
      {0.1, "0.1"},
      {1e21, "1e+21"},
      {float{0.5f}, "0.5"},
      {Currency{123400}, "12.34"},
      {Currency{-5}, "-0.0005"},
      {Currency{70000}, "7"},
      {true, "True"},
      {false, "False"},
      {ErrorCode{7}, "7"},
      {DateTime{45356.5}, "2024-03-05 12:00:00"},
      {std::u16string(u"ККТ"), "ККТ"},
      {"ККТ", "ККТ"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.ToText(), c.text) << KindName(c.v.kind());
}

TEST(Variant, ReadAsBooleanAndNumber) {
  EXPECT_TRUE(Variant("true").ToBool());
  EXPECT_TRUE(Variant("TRUE").ToBool());
  EXPECT_FALSE(Variant("False").ToBool());
  EXPECT_TRUE(Variant("1").ToBool());
  EXPECT_FALSE(Variant("0").ToBool());
  EXPECT_TRUE(Variant(-1).ToBool());
  EXPECT_FALSE(Variant().ToBool());
  // "yes" is neither a Boolean word nor a number, so it is refused.
  EXPECT_THROW(Variant("yes").ToBool(), std::invalid_argument);

  // A comma separator and surrounding spaces are both accepted.
  EXPECT_DOUBLE_EQ(Variant("12,5").ToDouble(), 12.5);
  EXPECT_DOUBLE_EQ(Variant(" 3.25 ").ToDouble(), 3.25);
  EXPECT_DOUBLE_EQ(Variant(Currency{123400}).ToDouble(), 12.34);
  EXPECT_DOUBLE_EQ(Variant(uint16_t{7}).ToDouble(), 7);
  EXPECT_THROW(Variant("12abc").ToDouble(), std::invalid_argument);
  EXPECT_THROW(Variant(BinaryData{"x"}).ToDouble(), std::invalid_argument);

  // JSON has no such numbers: refused as floats and as texts.
  const double inf = std::numeric_limits<double>::infinity();
  // Each non-finite form is refused, whether held as double or float, or spelled as text with any
  // case, sign or spacing; "1e400" is refused because it overflows a double.
  for (const Variant& v : {Variant(std::numeric_limits<double>::quiet_NaN()), Variant(-inf),
                           Variant(std::numeric_limits<float>::infinity()), Variant("nan"),
                           Variant(" NaN "), Variant("inf"), Variant("-Infinity"),
                           Variant("+inf"), Variant("1e400")}) {
    EXPECT_THROW(v.ToDouble(), std::invalid_argument) << v.ToText();
    // Texts go through the same number parser in ToBool, so these texts are refused there too.
    if (v.Is<std::string>()) {
      EXPECT_THROW(v.ToBool(), std::invalid_argument) << v.ToText();
    }
  }
  // A large but finite value still passes.
  EXPECT_DOUBLE_EQ(Variant("1e300").ToDouble(), 1e300);
}

}  // namespace
}  // namespace unt
