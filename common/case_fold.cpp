/*
 * Compares strings under simple case folding by mapping every character to one representative.
 * ASCII goes through ToUpperAscii, and other characters go through kFolds, kept sorted by from for
 * the binary search. EqualFold walks both strings in step. It compares bytes directly when both
 * current bytes are ASCII, and otherwise decodes one UTF-8 character from each side.
 */
#include "common/case_fold.h"

#include <algorithm>
#include <iterator>

#include "common/ascii.h"
#include "common/utf8.h"

namespace verolin {
namespace {

struct Fold {
  char32_t from;
  char32_t to;
};

constexpr Fold kFolds[] = {
#include "common/case_fold_table.inc"
};

}  // namespace

char32_t FoldedChar(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(ToUpperAscii(static_cast<char>(c)));
  auto it = std::lower_bound(std::begin(kFolds), std::end(kFolds), c,
                             [](const Fold& f, char32_t v) { return f.from < v; });
  return it != std::end(kFolds) && it->from == c ? it->to : c;
}

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
    if (x < 0x80 && y < 0x80) {
      if (ToUpperAscii(static_cast<char>(x)) != ToUpperAscii(static_cast<char>(y))) return false;
      ++i, ++j;
      continue;
    }
    if (FoldedChar(DecodeUtf8(a, i)) != FoldedChar(DecodeUtf8(b, j))) return false;
  }
  // Characters left over in either string make them unequal, as with "k" against "kk".
  return i == a.size() && j == b.size();
}

}  // namespace verolin
