#pragma once
// UTF-8 decoding that never fails: a byte that does not begin a valid sequence counts as one
// character, U+FFFD (as Go's range over a string does).

#include <cstddef>
#include <string>
#include <string_view>

namespace verolin {

inline constexpr char32_t kReplacementChar = 0xfffd;

// Decodes the character at `s[i]`, advancing i past it. REQUIRES: i < s.size().
char32_t DecodeUtf8(std::string_view s, size_t& i);

// True when every byte of `s` belongs to a valid UTF-8 sequence (DecodeUtf8's rules).
bool IsValidUtf8(std::string_view s);

// The length of the valid UTF-8 sequence that begins at `s[i]`, or 0 when that byte begins none.
// REQUIRES: i < s.size().
size_t ValidSequenceLength(std::string_view s, size_t i);

// Number of characters (code points) in `s`.
size_t CodePoints(std::string_view s);

// UTF-8 bytes of a code point; surrogates and values past U+10FFFF become U+FFFD.
void AppendUtf8(std::string& out, char32_t c);

// The length of the longest start of `s` that holds at most `max_bytes` bytes and does not end
// inside a UTF-8 sequence (bytes of no valid sequence count as characters of their own).
size_t Utf8Prefix(std::string_view s, size_t max_bytes);

// A literal of the input as an error text quotes it: its first 64 characters, then "…" when it
// has more, so that a text built from a long input stays short.
std::string ShortLiteral(std::string_view literal);

// UTF-16 of a UTF-8 text, invalid bytes as U+FFFD.
std::u16string ToUtf16(std::string_view s);

}  // namespace verolin
