#pragma once
// The line-count estimate that gives a text row its height before any font is loaded.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {

// Number of code points in UTF-8 `text`: every byte that is not a continuation byte.
size_t getStringWidth(std::string_view text);

// Greedy fill of `words` at `lineLength` characters a line: a word joins the current line while
// the line length stays greater than the line's width with the word and its blank, else it
// starts a new line. Each line holds its words, each followed by a blank; the first line is
// empty when the first word does not fit.
std::vector<std::string> getLines(const std::vector<std::string_view>& words, double lineLength);

// Lines a text needs at `lineLength` characters a line: 1 when the text is shorter than the line
// length or has no blank; otherwise the lines getLines gives for its blank-separated words.
int GetLinesQuantity(std::string_view text, double lineLength);

}  // namespace pdf
