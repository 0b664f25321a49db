#pragma once
// Clean-up of item names and recognition of excise and marking codes. Characters are Unicode
// code points of UTF-8 text; a byte that begins no valid sequence counts as one character.

#include <string>
#include <string_view>

namespace verolin::tolvena {

// Runs of two or more of tab, line feed, form feed, carriage return and blank become one blank;
// white space (Unicode) at both ends is removed; every other white-space character becomes a
// blank. Invalid UTF-8 bytes come out as U+FFFD.
std::string clearText(std::string_view s);

// True when every character is a Unicode decimal digit (true for the empty text).
bool isInt(std::string_view s);

// What a marking code is sent as.
struct MarkingCode {
  bool found = false;
  std::string code;  // the code to send when found
};

// Recognises the known forms of a marking code, the first that fits wins:
//   8, 13 or 14 ASCII digits, or 2 characters, "-", 6 digits, "-", 11 characters: unchanged;
//   "0", 13 digits and 15 more characters (tobacco): its first 21 characters;
//   "01", 14 digits, "21", then text holding a group separator (0x1D): the part before it;
//   anything else: not found.
// "Characters" here exclude the line feed, so a code with a line feed in such a place fits no
// form. Each outcome is logged as a warning.
MarkingCode isRegexpted(std::string_view code);

}  // namespace verolin::tolvena
