#include "common/utf8.h"

#include <gtest/gtest.h>

namespace verolin {
namespace {

TEST(Utf8, DecodesAndReplacesInvalidBytes) {
  struct Case {
    std::string in;
    std::u32string chars;
  };
  std::vector<Case> cases = {
      {"aЖ€😀", U"aЖ€😀"},
      {"\xff", U"\ufffd"},
      {"\xc3", U"\ufffd"},                      // cut short
      {"\xc3(", U"\ufffd("},                    // bad continuation: one byte replaced
      {"\xc0\xaf", U"\ufffd\ufffd"},            // overlong
      {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},  // surrogate
      {"\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    std::u32string got;
    for (size_t i = 0; i < c.in.size();) got += DecodeUtf8(c.in, i);
    EXPECT_EQ(got, c.chars) << c.in;
    EXPECT_EQ(CodePoints(c.in), c.chars.size());
    std::string back;
    for (char32_t ch : got) AppendUtf8(back, ch);
    if (got.find(kReplacementChar) == std::u32string::npos) {
      EXPECT_EQ(back, c.in);
    }
  }
  EXPECT_TRUE(ToUtf16("aЖ😀\xff") == u"aЖ😀\ufffd");
}

}  // namespace
}  // namespace verolin
