#pragma once
// What a receipt printer makes of the bytes of one ESC/POS job, for end-to-end checks: the text
// lines decoded from code page 866 and the non-style commands in the order they came.

#include <string>
#include <string_view>
#include <vector>

namespace verolin::testkit {

struct EscPosPrint {
  // The text split at line feeds, decoded from code page 866 to UTF-8.
  std::vector<std::string> lines;
  // In order: "code page <n>", "drawer <pin>", "cut", "qr <data>", "barcode <data>", "image".
  // Style commands (bold, underline, justification, size, ...) are read and left out.
  std::vector<std::string> commands;
  // "" when every byte was understood, else where the first unknown command starts.
  std::string error;

  // True when some line contains `text`.
  bool HasLine(std::string_view text) const;
  // True when some line begins with `left` and ends with `right` (a two-column line).
  bool HasRow(std::string_view left, std::string_view right) const;
};

// Reads a job's bytes.
EscPosPrint ReadEscPos(std::string_view bytes);

}  // namespace verolin::testkit
