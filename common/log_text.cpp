/*
 * Makes outside text fit on one log line. AppendControlEscape handles single bytes below 0x20 and
 * DEL. LogText adds the two-byte C1 controls and the three-byte U+2028/U+2029 sequences and copies
 * every other byte unchanged. EscapeInvalidUtf8 is a separate pass that writes any byte that
 * starts no valid sequence as \xNN.
 */
#include "common/log_text.h"

#include <cstdio>

#include "common/utf8.h"

namespace verolin {

namespace {

void AppendHexEscape(std::string& out, unsigned char c) {
  char buf[8];
  // The buffer holds "\x", two hex digits and the terminating NUL.
  std::snprintf(buf, sizeof buf, "\\x%02x", c);
  out += buf;
}

}  // namespace

bool AppendControlEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '\t': out += "\\t"; return true;
    default:
      // Bytes from 0x80 up return false, which leaves multibyte sequences to the caller.
      if (c >= 0x20 && c != 0x7F) return false;
      AppendHexEscape(out, c);
      return true;
  }
}

std::string EscapeInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (size_t n = ValidSequenceLength(text, i); n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      // Only the bad byte is escaped and the scan resumes at the next one. For example, "\xE2A"
      // becomes "\xe2A".
      AppendHexEscape(out, static_cast<unsigned char>(text[i++]));
    }
  }
  return out;
}

std::string LogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (AppendControlEscape(out, c)) continue;
    // U+0080..U+009F (NEL among them) are C2 80..C2 9F; U+2028/U+2029 are E2 80 A8/A9.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    unsigned code = 0;
    size_t length = 0;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      code = next;
      length = 2;
    } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
      // For example, E2 80 A8 gives 0x2000 + 0xA8 - 0x80 = 0x2028.
      code = 0x2000u + third - 0x80u;
      length = 3;
    }
    if (length == 0) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", code);
    out += buf;
    // This skips the rest of the sequence, and the loop's ++i covers the final byte.
    i += length - 1;
  }
  return out;
}

}  // namespace verolin
