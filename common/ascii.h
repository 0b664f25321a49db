#pragma once
// ASCII letter case for protocol words (header names, media types, JSON keys, commands): only A-Z
// and a-z fold into each other, whatever the process locale; every other byte stays as it is.

#include <cstddef>
#include <string>
#include <string_view>

namespace verolin {

// `c` lower-cased when it is an ASCII capital letter, else `c` itself.
constexpr char ToLowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `c` upper-cased when it is an ASCII small letter, else `c` itself.
constexpr char ToUpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `s` with its ASCII letters lower-cased.
inline std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

// `s` with its ASCII letters upper-cased.
inline std::string ToUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToUpperAscii(c);
  return out;
}

// True when `a` and `b` are the same text apart from the case of ASCII letters.
constexpr bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace verolin
