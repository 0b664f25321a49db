/*
 * Checks the UTF-8/UTF-16 conversions and both case-insensitive comparisons on fixed texts,
 * including malformed input in each direction.
 */
#include "addins/unt/utf.h"

#include <gtest/gtest.h>

namespace unt {
namespace {

// The emoji lies outside the Basic Multilingual Plane, so it tests a four-byte UTF-8 sequence
// against a UTF-16 surrogate pair; the Cyrillic letters and the euro sign cover the two- and
// three-byte forms.
TEST(Utf, RoundTripsEveryPlane) {
  const std::string text = "ККТ Tolvena «1С» Қазақ € 😀";
  const std::u16string wide = u"ККТ Tolvena «1С» Қазақ € 😀";
  EXPECT_EQ(Utf8ToUtf16(text), wide);
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  EXPECT_EQ(WideCharToString(nullptr), "");
  EXPECT_EQ(WideCharToString(u"Эхо"), "Эхо");
}

// The count of U+FFFD differs by fault: the overlong pair yields one per byte, the encoded
// surrogate one for all three bytes, and a truncated sequence leaves the ASCII byte after it
// intact.
TEST(Utf, InvalidInputBecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},           // stray byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD"},          // encoded surrogate
      {"\xD0", u"\uFFFD"},                  // truncated at the end
      {"\xD0" "A", u"\uFFFDA"},             // truncated before ASCII
      {"\xF4\x90\x80\x80", u"\uFFFD"},      // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
  // A lone high surrogate in mid-text and a lone low surrogate on its own each become one U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a\uFFFDb");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\uFFFD");
}

// A text never matches its own prefix, while two empty texts do match.
TEST(Utf, ComparesIgnoringCaseOfLatinCyrillicAndKazakhLetters) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"GetVersion", "getversion", true},
      {"ПолучитьНомерВерсии", "получитьномерверсии", true},
      {"ПОДКЛЮЧИТЬ", "подключить", true},
      {"ЁЖ", "ёж", true},
      {"ҒҚҢҮҰҺӘӨІ", "ғқңүұһәөі", true},
      {"ÀÉÎÕÜ", "àéîõü", true},
      {"ŁŚŻ", "łśż", true},
      {"ΑΒΓ", "αβγ", true},
      {"ПолуитьШиринуСтроки", "ПолучитьШиринуСтроки", false},
      {"Open", "Opened", false},
      {"Open", "", false},
      {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(SameTextIgnoringCase(c.a, c.b), c.same) << c.a << " " << c.b;
  EXPECT_TRUE(SameAsciiIgnoringCase("TAddInNTolvena", "taddinntolvena"));
  EXPECT_FALSE(SameAsciiIgnoringCase("TAddInNTolvena", "TAddInNTolven"));
}

}  // namespace
}  // namespace unt
