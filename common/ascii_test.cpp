#include "common/ascii.h"

#include <gtest/gtest.h>

namespace verolin {
namespace {

TEST(Ascii, EqualFoldAscii) {
  struct Case {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"", "", true},
      {"Content-Type", "content-type", true},
      {"APPLICATION/JSON", "application/json", true},
      {"password", "PassWord", true},
      {"password", "passwor", false},      // lengths differ
      {"pincode", "pincodf", false},
      {"@", "`", false},                   // neighbours of A and a in the table
      {"[", "{", false},
      {"\xc3\x84", "\xc3\xa4", false},     // Ä and ä are not ASCII letters
      {"\xc4", "\xe4", false},             // Latin-1 Ä and ä as single bytes
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualFoldAscii(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(EqualFoldAscii(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(Ascii, CaseOfAsciiLettersOnly) {
  struct Case {
    std::string_view text, lower, upper;
  } cases[] = {
      {"", "", ""},
      {"Content-Type", "content-type", "CONTENT-TYPE"},
      {"gZip, Deflate;q=0.5", "gzip, deflate;q=0.5", "GZIP, DEFLATE;Q=0.5"},
      {std::string_view("a\0B", 3), std::string_view("a\0b", 3), std::string_view("A\0B", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToLowerAscii(c.text), c.lower) << c.text;
    EXPECT_EQ(ToUpperAscii(c.text), c.upper) << c.text;
  }
  // Every byte: only A-Z and a-z change, whatever the locale (Latin-1 and UTF-8 bytes stay).
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool capital = b >= 'A' && b <= 'Z', small = b >= 'a' && b <= 'z';
    EXPECT_EQ(ToLowerAscii(c), capital ? static_cast<char>(b + 32) : c) << b;
    EXPECT_EQ(ToUpperAscii(c), small ? static_cast<char>(b - 32) : c) << b;
  }
}

}  // namespace
}  // namespace verolin
