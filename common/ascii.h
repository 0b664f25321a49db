#pragma once
// ASCII letter case for protocol words (header names, media types, JSON keys): only A-Z and a-z
// fold into each other, whatever the process locale; every other byte matches only itself.

#include <cstddef>
#include <string_view>

namespace verolin {

// True when `a` and `b` are the same text apart from the case of ASCII letters.
constexpr bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace verolin
