/*
 * Decodes UTF-8 into code points, tests or edits those, and encodes the result back. clearText
 * first joins runs of the run-space set, then trims and blanks Unicode white space. isInt checks
 * each decoded character against blocks of ten digits. isRegexpted tries fixed patterns, built
 * from Run elements and checked by MatchesRuns, in order, and takes its cut from the original
 * bytes, not from the decoded text.
 */
#include "service/tolvena/item_text.h"

#include <algorithm>
#include <array>

#include "common/log_text.h"
#include "common/utf8.h"
#include "logging/applog.h"

namespace verolin::tolvena {
namespace {

constexpr char32_t kGroupSeparator = 0x1d;

std::u32string Decode(std::string_view s) {
  // This loop relies on DecodeUtf8 moving `i` past what it read. An invalid byte decodes as
  // U+FFFD, as the tests show.
  std::u32string out;
  for (size_t i = 0; i < s.size();) out += DecodeUtf8(s, i);
  return out;
}

std::string Encode(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) AppendUtf8(out, c);
  return out;
}

// Go's unicode.IsSpace.
bool IsUnicodeSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xa0: case 0x1680: case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000:
      return true;
    default:
      // One range check covers the block of spaces that the switch does not list.
      return c >= 0x2000 && c <= 0x200a;
  }
}

// The white space of the run rule: \s of the expression engine.
bool IsRunSpace(char32_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The first code point of every block of ten decimal digits (general category Nd).
constexpr std::array<char32_t, 67> kDigitZeros = {
    0x30,    0x660,   0x6f0,   0x7c0,   0x966,   0x9e6,   0xa66,   0xae6,   0xb66,   0xbe6,   0xc66,
    0xce6,   0xd66,   0xde6,   0xe50,   0xed0,   0xf20,   0x1040,  0x1090,  0x17e0,  0x1810,  0x1946,
    0x19d0,  0x1a80,  0x1a90,  0x1b50,  0x1bb0,  0x1c40,  0x1c50,  0xa620,  0xa8d0,  0xa900,  0xa9d0,
    0xa9f0,  0xaa50,  0xabf0,  0xff10,  0x104a0, 0x10d30, 0x11066, 0x110f0, 0x11136, 0x111d0, 0x112f0,
    0x11450, 0x114d0, 0x11650, 0x116c0, 0x11730, 0x118e0, 0x11950, 0x11c50, 0x11d50, 0x11da0, 0x16a60,
    0x16ac0, 0x16b50, 0x1d7ce, 0x1d7d8, 0x1d7e2, 0x1d7ec, 0x1d7f6, 0x1e140, 0x1e2f0, 0x1e4f0, 0x1e950,
    0x1fbf0,
};

bool IsUnicodeDigit(char32_t c) {
  // The lookup scans every block start linearly: a character matches when it lies from that start
  // up to nine above it. For example, '7' (0x37) falls in the block starting at 0x30.
  auto in_block = [c](char32_t zero) { return c >= zero && c < zero + 10; };
  return std::any_of(kDigitZeros.begin(), kDigitZeros.end(), in_block);
}

bool IsAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
// "." of the patterns: any character but a line feed.
bool IsAny(char32_t c) { return c != '\n'; }

// One element of a fixed pattern: `count` characters that satisfy `test`.
struct Run {
  // Predicate applied to each character of the run.
  bool (*test)(char32_t);
  // Exact length of the run; no element is optional or variable.
  size_t count;
};

bool IsDash(char32_t c) { return c == '-'; }
bool IsZero(char32_t c) { return c == '0'; }

// True when `s` is exactly the runs in order.
bool MatchesRuns(std::u32string_view s, std::initializer_list<Run> runs) {
  size_t at = 0;
  for (const Run& r : runs) {
    // `at` never passes s.size(), so this subtraction cannot wrap. Too few characters left means
    // no match.
    if (s.size() - at < r.count) return false;
    for (size_t k = 0; k < r.count; ++k, ++at) {
      if (!r.test(s[at])) return false;
    }
  }
  // All characters must be used: "12345678\n" has 9, the 8-digit run stops at 8, and the match
  // fails.
  return at == s.size();
}

bool IsCodeAsIs(std::u32string_view s) {
  // Each alternative must match the whole text.
  return MatchesRuns(s, {{IsAsciiDigit, 8}}) || MatchesRuns(s, {{IsAsciiDigit, 13}}) ||
         MatchesRuns(s, {{IsAsciiDigit, 14}}) ||
         MatchesRuns(s, {{IsAny, 2}, {IsDash, 1}, {IsAsciiDigit, 6}, {IsDash, 1}, {IsAny, 11}});
}

// That is 1 + 13 + 15 = 29 characters in all.
bool IsTobacco(std::u32string_view s) { return MatchesRuns(s, {{IsZero, 1}, {IsAsciiDigit, 13}, {IsAny, 15}}); }

// "01", 14 digits, "21", then characters without a line feed that hold a group separator.
bool IsGs1(std::u32string_view s) {
  // The length is checked before either substr, so both prefixes exist.
  if (s.size() < 18 || s.substr(0, 2) != U"01" || s.substr(16, 2) != U"21") return false;
  if (!std::all_of(s.begin() + 2, s.begin() + 16, IsAsciiDigit)) return false;
  std::u32string_view rest = s.substr(18);
  // The tail may have any length, but it must contain a group separator.
  return std::all_of(rest.begin(), rest.end(), IsAny) && rest.find(kGroupSeparator) != rest.npos;
}

}  // namespace

std::string clearText(std::string_view s) {
  std::u32string in = Decode(s);
  std::u32string runs_joined;
  for (size_t i = 0; i < in.size();) {
    size_t j = i;
    while (j < in.size() && IsRunSpace(in[j])) ++j;
    // Only runs of two or more become one blank. A single tab stays here, and the loop below turns
    // it into a blank.
    if (j - i >= 2) {
      runs_joined += ' ';
      i = j;
    } else {
      runs_joined += in[i++];
    }
  }
  // The trim happens after the runs are joined. This way "a \v b" keeps its three separate spaces
  // and becomes "a   b".
  size_t begin = 0, end = runs_joined.size();
  while (begin < end && IsUnicodeSpace(runs_joined[begin])) ++begin;
  while (end > begin && IsUnicodeSpace(runs_joined[end - 1])) --end;
  std::u32string out = runs_joined.substr(begin, end - begin);
  for (char32_t& c : out) {
    if (IsUnicodeSpace(c)) c = ' ';
  }
  return Encode(out);
}

bool isInt(std::string_view s) {
  // An empty input never enters the loop and returns true. An invalid byte decodes to U+FFFD,
  // which is not a digit.
  for (size_t i = 0; i < s.size();) {
    if (!IsUnicodeDigit(DecodeUtf8(s, i))) return false;
  }
  return true;
}

MarkingCode isRegexpted(std::string_view code) {
  // Matching uses code points, while the returned pieces are cut from the original bytes.
  std::u32string chars = Decode(code);
  if (IsCodeAsIs(chars)) {
    logging::Warn("{DRV} code as is %v", LogText(code));
    return {true, std::string(code)};
  }
  if (IsTobacco(chars)) {
    size_t end = 0;
    // This step advances through 21 code points to find their byte end. For
    // "04600266011725абвгдеё" that is 14 ASCII bytes plus 7 two-byte letters, so 28 bytes.
    for (int k = 0; k < 21; ++k) DecodeUtf8(code, end);
    std::string cut(code.substr(0, end));
    logging::Warn("{DRV} tabac: %v\n%v", LogText(code), LogText(cut));
    return {true, cut};
  }
  if (IsGs1(chars)) {
    // 0x1D is a single ASCII byte, so a byte search finds the same place. IsGs1 has already made
    // sure it is present.
    std::string head(code.substr(0, code.find('\x1d')));
    logging::Warn("{DRV} gs1: %v\n%v", LogText(code), LogText(head));
    return {true, head};
  }
  logging::Warn("{DRV} unknown excise: %v\n%v", LogText(code), "no known form");
  // found is false and the code is empty.
  return {};
}

}  // namespace verolin::tolvena
