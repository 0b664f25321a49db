/*
 * Checks the decoder, prefix cutting and short literals against exact expected characters, lengths
 * and texts.
 */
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
    // The loop depends on each DecodeUtf8 call advancing i by at least one.
    for (size_t i = 0; i < c.in.size();) got += DecodeUtf8(c.in, i);
    EXPECT_EQ(got, c.chars) << c.in;
    EXPECT_EQ(CodePoints(c.in), c.chars.size());
    std::string back;
    for (char32_t ch : got) AppendUtf8(back, ch);
    // The round trip is checked only for valid input, because a replacement re-encodes as EF BF BD
    // rather than as the original bytes.
    if (got.find(kReplacementChar) == std::u32string::npos) {
      EXPECT_EQ(back, c.in);
    }
  }
  EXPECT_TRUE(ToUtf16("aЖ😀\xff") == u"aЖ😀\ufffd");
}

TEST(Utf8, PrefixesEndOnACharacterBoundary) {
  struct Case {
    std::string in;
    size_t max_bytes;
    size_t want;
  };
  const Case cases[] = {
      {"abc", 5, 3},
      {"abc", 2, 2},
      {"aЖb", 2, 1},        // Ж is two bytes: not split
      {"aЖb", 3, 3},
      {"a😀b", 4, 1},       // four bytes, cut after three
      {"a😀b", 5, 5},
      {"Ж", 1, 0},
      {"a\x80\x80\x80\x80\x80", 3, 3},  // no sequence to keep whole: cut where asked
      {"a\xff\xff" "b", 2, 2},
  };
  // A cut never splits a valid sequence ("a😀b" at 4 keeps only "a"), but a run of bare
  // continuation bytes is cut exactly at max_bytes.
  for (const Case& c : cases) EXPECT_EQ(Utf8Prefix(c.in, c.max_bytes), c.want) << c.in << " " << c.max_bytes;
}

TEST(Utf8, ShortLiteralsKeepTheirFirst64Characters) {
  const std::string sixty_four(64, '7');
  EXPECT_EQ(ShortLiteral("1.5"), "1.5");
  EXPECT_EQ(ShortLiteral(sixty_four), sixty_four);
  EXPECT_EQ(ShortLiteral(sixty_four + "8"), sixty_four + "…");
  // A 9 MiB input still gives 64 characters and the ellipsis.
  EXPECT_EQ(ShortLiteral(std::string(9 << 20, '1')), std::string(64, '1') + "…");
  std::string cyrillic;
  for (int i = 0; i < 70; ++i) cyrillic += "Ж";
  // Each Ж takes two bytes, so 64 characters are 128 bytes.
  EXPECT_EQ(ShortLiteral(cyrillic), cyrillic.substr(0, 128) + "…");  // characters, not bytes
}

}  // namespace
}  // namespace verolin
