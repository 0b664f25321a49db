/*
 * Checks IsHeaderSafe: empty text, tabs, DEL and multi-byte characters pass, while any CR, LF or
 * NUL fails, including the CR LF that would begin an extra header.
 */
#include "common/header_text.h"

#include <string>

#include <gtest/gtest.h>

namespace verolin {
namespace {

TEST(IsHeaderSafe, RefusesCarriageReturnLineFeedAndNul) {
  EXPECT_TRUE(IsHeaderSafe(""));
  EXPECT_TRUE(IsHeaderSafe("text/plain; charset=utf-8"));
  EXPECT_TRUE(IsHeaderSafe("tab\tand \x7f and \xc2\x85"));
  EXPECT_FALSE(IsHeaderSafe("a\rb"));
  EXPECT_FALSE(IsHeaderSafe("a\nb"));
  // Built with an explicit length of 3, because a plain literal's NUL would end the text before
  // the b.
  EXPECT_FALSE(IsHeaderSafe(std::string("a\0b", 3)));
  EXPECT_FALSE(IsHeaderSafe("X\r\nSet-Cookie: injected=1"));
}

}  // namespace
}  // namespace verolin
