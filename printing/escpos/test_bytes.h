/*
 * Converts between bytes and uppercase hex text with one blank between bytes, for writing byte
 * expectations in tests. FromHex skips blanks and reads two digits at a time; ToHex puts a blank
 * before every byte but the first.
 */
#pragma once
// Hex helpers for the encoder tests: "1B 45 30" <-> bytes.

#include <cstdio>
#include <string>
#include <string_view>

namespace escpos {

inline std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

inline std::string ToHex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", c);
    out += buf;
  }
  return out;
}

}  // namespace escpos
