#include "printing/pdf/lines.h"

#include <vector>

namespace pdf {
namespace {

std::vector<std::string_view> SplitAtBlanks(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  for (size_t blank; (blank = text.find(' ', start)) != std::string_view::npos; start = blank + 1) {
    words.push_back(text.substr(start, blank - start));
  }
  words.push_back(text.substr(start));
  return words;
}

// Greedy fill: a word joins the current line while the line length stays greater than the line's
// width with the word and its blank; otherwise it starts a new line.
int CountLines(const std::vector<std::string_view>& words, double lineLength) {
  int lines = 1;
  double width = 0;
  for (std::string_view word : words) {
    double word_width = static_cast<double>(CharCount(word));
    if (lineLength > word_width + 1 + width) {
      width += word_width + 1;
    } else {
      ++lines;
      width = word_width + 1;
    }
  }
  return lines;
}

}  // namespace

size_t CharCount(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

int GetLinesQuantity(std::string_view text, double lineLength) {
  if (lineLength > static_cast<double>(CharCount(text)) || text.find(' ') == std::string_view::npos) {
    return 1;
  }
  return CountLines(SplitAtBlanks(text), lineLength);
}

}  // namespace pdf
