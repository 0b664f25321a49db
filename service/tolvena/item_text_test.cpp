#include "service/tolvena/item_text.h"

#include <gtest/gtest.h>

namespace verolin::tolvena {
namespace {

TEST(ClearTextTest, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Хлеб  ржаной", "Хлеб ржаной"},
      {"  Хлеб\t\tржаной \n", "Хлеб ржаной"},
      {"a\tb", "a b"},                      // a lone tab becomes a blank
      {"a\xC2\xA0\xC2\xA0" "b", "a  b"},    // no-break spaces are no run, each becomes a blank
      {"\xE2\x80\x83word\xE3\x80\x80", "word"},  // Unicode spaces trimmed at the ends
      {"a\vb", "a b"},                      // vertical tab: white space, but not of the run set
      {"a \v b", "a   b"},
      {"    ", ""},
      {"", ""},
      {"ok\xFFok", "ok\xEF\xBF\xBDok"},      // an invalid byte comes out as U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(clearText(c.in), c.out) << c.in;
}

TEST(IsIntTest, Table) {
  EXPECT_TRUE(isInt(""));
  EXPECT_TRUE(isInt("04600266011725"));
  EXPECT_TRUE(isInt("\xD9\xA1\xD9\xA2"));    // Arabic-Indic digits one and two
  EXPECT_TRUE(isInt("\xEF\xBC\x99"));        // fullwidth nine
  EXPECT_FALSE(isInt("0460026601172a"));
  EXPECT_FALSE(isInt("12 3"));
  EXPECT_FALSE(isInt("\xD9"));               // a cut multibyte character
  EXPECT_FALSE(isInt("\xC2\xB2"));           // superscript two is no decimal digit
}

TEST(MarkingCodeTest, Table) {
  const std::string gs = "\x1d";
  struct Case {
    std::string in;
    bool found;
    std::string code;
  } cases[] = {
      {"12345678", true, "12345678"},
      {"1234567890123", true, "1234567890123"},
      {"12345678901234", true, "12345678901234"},
      {"12345678\n", false, ""},  // the end does not stretch over a trailing line feed
      {"AB-123456-ABCDEFGHIJK", true, "AB-123456-ABCDEFGHIJK"},
      {"ЖЁ-123456-абвгдеёжзий", true, "ЖЁ-123456-абвгдеёжзий"},  // 21 characters, 35 bytes
      {"AB-123456-ABCDEFGHIJ", false, ""},
      // tobacco: 0, 13 digits, 15 characters; cut at 21 characters
      {"04600266011725ABC+DEFGHIJKLMN", true, "04600266011725ABC+DEF"},
      {"04600266011725абвгдеёжзийклмн", true, "04600266011725абвгдеё"},
      {"04600266011725ABC+DEFGHIJKLM\n", false, ""},
      {"04600266011725ABC+DEFGHIJKLMNO", false, ""},
      // GS1: 01, 14 digits, 21, then text with a group separator; the part before it
      {"010460026601172521ABCdef" + gs + "91EE06" + gs + "92abc", true, "010460026601172521ABCdef"},
      {"010460026601172521ABCdef" + gs, true, "010460026601172521ABCdef"},
      {"010460026601172521ABCdef", false, ""},
      {"010460026601172521AB\nC" + gs + "9", false, ""},
      {"01046002660117252" + gs + "1ABC", false, ""},
      {"04600266011725" + gs + "whatever", false, ""},
  };
  for (const auto& c : cases) {
    MarkingCode got = isRegexpted(c.in);
    EXPECT_EQ(got.found, c.found) << c.in;
    EXPECT_EQ(got.code, c.code) << c.in;
  }
}

}  // namespace
}  // namespace verolin::tolvena
