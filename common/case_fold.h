#pragma once
// Unicode simple case folding, as JSON member names are matched without regard to letter case:
// "PrintFullſtring" (U+017F) names PrintFullString, and the Kelvin sign K (U+212A) is a k.

#include <string_view>

namespace verolin {

// The smallest character that simple case folding puts together with `c` ('K' for k, K and
// the Kelvin sign; 'S' for s and ſ); `c` itself when none is smaller.
char32_t FoldedChar(char32_t c);

// True when `a` and `b` hold the same characters under simple case folding. Bytes of no valid
// UTF-8 sequence count as U+FFFD.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace verolin
