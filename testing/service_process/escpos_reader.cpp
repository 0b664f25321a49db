/*
 * Turns ESC/POS printer bytes back into readable text lines and a list of notable commands for
 * test checks. ReadEscPos walks the bytes: ESC, GS and FS start a command whose length Command
 * works out, recording code page, drawer, cut, barcode, QR and image. A newline ends a line, and
 * bytes 0x80 and above are mapped through CP866 and stored as UTF-8. Parsing stops at the first
 * command Command cannot size, and the error field names that position.
 */
#include "testing/service_process/escpos_reader.h"

#include <cstdint>

#include "printing/uniprint/cp866.h"

namespace verolin::testkit {
namespace {

// Writes one to three bytes, which covers code points below 0x10000.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// Reads one command starting at bytes[at] (ESC, GS or FS); the length it takes, 0 when unknown.
size_t Command(std::string_view b, size_t at, std::vector<std::string>& commands) {
  // Bytes past the end read as 0, so a truncated command is sized from zeros instead of reading
  // out of bounds.
  auto byte = [&](size_t i) -> unsigned { return at + i < b.size() ? static_cast<uint8_t>(b[at + i]) : 0u; };
  const unsigned lead = byte(0), op = byte(1);
  if (lead == 0x1b) {
    switch (op) {
      case '@': case '2': return 2;
      case 'E': case '-': case 'V': case '{': case 'a': case 'd': case '3': case '!': case 'M': return 3;
      case 't': commands.push_back("code page " + std::to_string(byte(2))); return 3;
      case 'p': commands.push_back("drawer " + std::to_string(byte(2))); return 5;
    }
  } else if (lead == 0x1d) {
    switch (op) {
      case 'B': case '!': case 'h': case 'w': case 'H': case 'f': return 3;
      case 'P': return 4;
      case 'V': commands.push_back("cut"); return byte(2) == 'A' || byte(2) == 'B' ? 4 : 3;
      case 'k': {
        size_t start = at + 3, end = b.find('\0', start);  // the NUL-terminated forms (m 0..6)
        // Only m from 0 to 6 with a terminating NUL is read; anything else stops parsing.
        if (byte(2) > 6 || end == std::string_view::npos) return 0;
        commands.push_back("barcode " + std::string(b.substr(start, end - start)));
        // For GS k 4 "123" NUL at offset 0, end is 6 and the command takes 7 bytes.
        return end + 1 - at;
      }
      case '(': {
        if (byte(2) != 'k') return 0;
        // n is the little-endian length of the block after the 5-byte header; pL 7 and pH 0 make
        // the command 12 bytes long.
        size_t n = byte(3) + 256 * byte(4);
        if (at + 5 + n > b.size()) return 0;
        // The QR text is the block without its first three bytes.
        if (n >= 3 && byte(6) == 0x50) commands.push_back("qr " + std::string(b.substr(at + 8, n - 3)));
        return 5 + n;
      }
      case 'v': {
        // The data size is a width in bytes times a height, each a little-endian pair; a 2 by 3
        // raster takes 8 + 6 bytes.
        size_t n = (byte(4) + 256 * byte(5)) * (byte(6) + 256 * byte(7));
        if (byte(2) != '0' || at + 8 + n > b.size()) return 0;
        commands.push_back("image");
        return 8 + n;
      }
    }
  } else if (lead == 0x1c && op == 'p') {
    return 4;
  }
  return 0;
}

}  // namespace

bool EscPosPrint::HasLine(std::string_view text) const {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

bool EscPosPrint::HasRow(std::string_view left, std::string_view right) const {
  for (std::string_view line : lines) {
    // The line must be as long as both parts together, so left and right cannot overlap in a short
    // line.
    if (line.size() >= left.size() + right.size() && line.starts_with(left) && line.ends_with(right)) return true;
  }
  return false;
}

EscPosPrint ReadEscPos(std::string_view bytes) {
  EscPosPrint print;
  std::string line;
  for (size_t at = 0; at < bytes.size();) {
    const auto c = static_cast<uint8_t>(bytes[at]);
    // Other control bytes below 0x80, apart from newline, stay in the line as plain characters.
    if (c == 0x1b || c == 0x1d || c == 0x1c) {
      size_t n = Command(bytes, at, print.commands);
      if (n == 0) {
        print.error = "unknown command at byte " + std::to_string(at);
        break;
      }
      at += n;
      continue;
    }
    if (c == '\n') {
      print.lines.push_back(line);
      line.clear();
    } else if (c >= 0x80) {
      AppendUtf8(line, uniprint::CP866Char(c));
    } else {
      line += static_cast<char>(c);
    }
    ++at;
  }
  // A last line without a trailing newline is still kept.
  if (!line.empty()) print.lines.push_back(line);
  return print;
}

}  // namespace verolin::testkit
