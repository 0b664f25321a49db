/*
 * DecodeUtf8 is the single decoder: it returns one code point, or U+FFFD while advancing exactly
 * one byte. The other functions build on it. ValidSequenceLength and IsValidUtf8 tell a real
 * U+FFFD from a replacement by how far the index moved. CodePoints, ShortLiteral and ToUtf16 count
 * or convert through it. Utf8Prefix decodes the last sequence to see whether it fits.
 */
#include "common/utf8.h"

#include <string>

namespace verolin {

char32_t DecodeUtf8(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t len;
  char32_t c, min;
  // Lead bytes C0, C1 and F5 and above are refused here: C0 and C1 can only begin overlong forms,
  // and F5 and above only values past U+10FFFF.
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    len = 2, c = b0 & 0x1f, min = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    len = 3, c = b0 & 0x0f, min = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacementChar;
  }
  // Only the lead byte is consumed, so the following bytes are decoded on their own. For example,
  // "\xE2\x82" yields two replacements.
  if (i + len > s.size()) {
    ++i;
    return kReplacementChar;
  }
  for (size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xc0) != 0x80) {
      // A bad continuation consumes just the lead byte. For example, "\xC3(" yields U+FFFD and
      // then '('.
      ++i;
      return kReplacementChar;
    }
    c = (c << 6) | (b & 0x3f);
  }
  // This rejects overlong forms (E0 80 80 decodes to 0 < 0x800), surrogates (ED A0 80 is 0xD800)
  // and F4 90 80 80, which is 0x110000.
  if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
    ++i;
    return kReplacementChar;
  }
  i += len;
  return c;
}

size_t ValidSequenceLength(std::string_view s, size_t i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
  size_t end = i;
  // U+FFFD written in the text takes three bytes; an invalid byte comes back as it after one.
  return DecodeUtf8(s, end) == kReplacementChar && end == i + 1 ? 0 : end - i;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = ValidSequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

size_t CodePoints(std::string_view s) {
  size_t n = 0;
  // Each DecodeUtf8 call counts once, so every invalid byte counts as one character.
  for (size_t i = 0; i < s.size(); ++n) DecodeUtf8(s, i);
  return n;
}

void AppendUtf8(std::string& out, char32_t c) {
  // Values that cannot be encoded become U+FFFD first, so the output is always valid UTF-8.
  if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) c = kReplacementChar;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

size_t Utf8Prefix(std::string_view s, size_t max_bytes) {
  if (max_bytes >= s.size()) return s.size();
  // A sequence is at most 4 bytes long: look back no further for the byte that starts it.
  size_t n = max_bytes;
  // s[n] is the first byte not kept. This steps back over at most three continuation bytes to find
  // its lead. For example, in "a😀b" with max 4, n goes from 4 back to 1.
  for (size_t back = 0; back < 3 && n > 0 && (static_cast<unsigned char>(s[n]) & 0xc0) == 0x80; ++back) --n;
  // If there are four or more continuation bytes in a row, or only continuation bytes back to the
  // start, no lead is found and the cut stays at max_bytes.
  if ((static_cast<unsigned char>(s[n]) & 0xc0) == 0x80) return max_bytes;  // no valid sequence here
  size_t end = n;
  DecodeUtf8(s, end);
  // If the sequence at n ends within max_bytes, the cut already falls between characters.
  // Otherwise the cut goes before it: "Ж" with max 1 gives n = 0 and end = 2, so the result is 0.
  return end <= max_bytes ? max_bytes : n;
}

std::string ShortLiteral(std::string_view literal) {
  constexpr size_t kShownCharacters = 64;
  size_t end = 0;
  // This counts characters, not bytes, and stops decoding after 64, so a long input costs only
  // those 64 decodes.
  for (size_t shown = 0; shown < kShownCharacters && end < literal.size(); ++shown) DecodeUtf8(literal, end);
  if (end == literal.size()) return std::string(literal);
  return std::string(literal.substr(0, end)) + "…";
}

std::u16string ToUtf16(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    char32_t c = DecodeUtf8(s, i);
    // For example, U+1F600 minus 0x10000 is 0xF600, which becomes D83D DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xd800 + (c >> 10));
      out += static_cast<char16_t>(0xdc00 + (c & 0x3ff));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace verolin
