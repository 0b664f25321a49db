/*
 * Encodes bytes as padded standard base64 and decodes either alphabet, with or without padding.
 * Encoding packs up to three bytes into a 24-bit group and emits four 6-bit indexes, with '=' in
 * place of the missing bytes. Decoding shifts 6 bits per character into an accumulator and emits a
 * byte each time 8 bits are held.
 */
#include "protocol/v125/base64.h"

#include <cstdint>

namespace verolin::protocol {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of c in the alphabet whose last two characters are c62 and c63, or -1.
int SextetOf(char c, char c62, char c63) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == c62) return 62;
  if (c == c63) return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(data[i]) << 16;
    if (i + 1 < data.size()) group |= static_cast<uint8_t>(data[i + 1]) << 8;
    if (i + 2 < data.size()) group |= static_cast<uint8_t>(data[i + 2]);
    out += kStandard[(group >> 18) & 0x3F];
    out += kStandard[(group >> 12) & 0x3F];
    // For a single last byte 0x4D the indexes are 19 and 16, so the output is "TQ==".
    out += i + 1 < data.size() ? kStandard[(group >> 6) & 0x3F] : '=';
    out += i + 2 < data.size() ? kStandard[group & 0x3F] : '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  // Padding is stripped only from a text whose length is a multiple of 4; at most two '=' are
  // removed.
  if (text.size() % 4 == 0 && !text.empty() && text.back() == '=') {
    text.remove_suffix(1);
    if (text.back() == '=') text.remove_suffix(1);
  }
  // A lone leftover character carries 6 bits, fewer than one byte, so no valid text ends that way.
  if (text.size() % 4 == 1) return std::nullopt;
  // A single '-' or '_' anywhere switches to the URL-safe alphabet, after which '+' and '/' are
  // rejected.
  const bool url_safe = text.find_first_of("-_") != std::string_view::npos;
  const char c62 = url_safe ? '-' : '+';
  const char c63 = url_safe ? '_' : '/';
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t bits = 0;
  int bit_count = 0;
  for (char c : text) {
    const int sextet = SextetOf(c, c62, c63);
    if (sextet < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(sextet);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      // Only the low 8 bits past bit_count are taken, so the older bits that pile up in `bits`
      // never matter. Fewer than 8 leftover bits at the end are dropped.
      out += static_cast<char>((bits >> bit_count) & 0xFF);
    }
  }
  return out;
}

}  // namespace verolin::protocol
