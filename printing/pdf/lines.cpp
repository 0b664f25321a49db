/*
 * Estimates how many lines a text needs by counting UTF-8 code points and filling words greedily.
 * SplitAtBlanks cuts at every single blank, so a run of blanks yields empty words and each empty
 * word still costs one column. GetLinesQuantity returns 1 without splitting when the text is short
 * enough or has no blank.
 */
#include "printing/pdf/lines.h"

namespace pdf {
namespace {

std::vector<std::string_view> SplitAtBlanks(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  for (size_t blank; (blank = text.find(' ', start)) != std::string_view::npos; start = blank + 1) {
    words.push_back(text.substr(start, blank - start));
  }
  // The text after the last blank, which is an empty word when the text ends in a blank.
  words.push_back(text.substr(start));
  return words;
}

}  // namespace

size_t getStringWidth(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) {
    // Continuation bytes (10xxxxxx) are skipped, so a two-byte letter counts once.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::vector<std::string> getLines(const std::vector<std::string_view>& words, double lineLength) {
  std::vector<std::string> lines(1);
  double width = 0;
  for (std::string_view word : words) {
    double word_width = static_cast<double>(getStringWidth(word));
    // The comparison is strict, so a line exactly as long as its width with the new word does not
    // take it. At 49 with width 40 and a 9-wide word, 49 > 50 fails.
    if (lineLength > word_width + 1 + width) {
      width += word_width + 1;
    } else {
      lines.emplace_back();
      width = word_width + 1;
    }
    lines.back().append(word).push_back(' ');
  }
  return lines;
}

int GetLinesQuantity(std::string_view text, double lineLength) {
  // An empty text is shorter than any positive length and has no blank, so it counts as one line.
  if (lineLength > static_cast<double>(getStringWidth(text)) || text.find(' ') == std::string_view::npos) {
    return 1;
  }
  return static_cast<int>(getLines(SplitAtBlanks(text), lineLength).size());
}

}  // namespace pdf
