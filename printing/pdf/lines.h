#pragma once
// The line-count estimate that gives a text row its height before any font is loaded.

#include <cstddef>
#include <string_view>

namespace pdf {

// Number of code points in UTF-8 `text`: every byte that is not a continuation byte.
size_t CharCount(std::string_view text);

// Lines a text needs at `lineLength` characters a line: 1 when the text is shorter than the line
// length or has no blank; otherwise the lines of a greedy fill of its blank-separated words, each
// word taking its length plus one blank.
int GetLinesQuantity(std::string_view text, double lineLength);

}  // namespace pdf
