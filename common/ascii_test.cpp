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

}  // namespace
}  // namespace verolin
