#pragma once
// Line formatting for receipts and reports. Widths count characters (code points), not bytes.
// Any width may be given: below the columns' needs the texts are joined unpadded, and widths
// above kMaxLineLength format as kMaxLineLength.

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"
#include "printing/uniprint/settings.h"

namespace uniprint {

// Format text of a two-column line for a left text of `left_len` and a right text of `right_len`
// characters in `width`, the columns joined by `separator`: "%-Ls" sep "%Rs", or "%s" sep "%s"
// when the texts do not fit.
std::string formatStringRL(int64_t left_len, int64_t right_len, int64_t width,
                           const std::string& separator);

// `left` and `right` in the format formatStringRL gives for their lengths.
// REQUIRES: separator holds no "%".
std::string formatedRL(const std::string& left, const std::string& right, int64_t width,
                       const std::string& separator);

// formatedRL in LineWidth() with two blanks between the columns.
std::string FormatedStringRL(const std::string& left, const std::string& right);

// Four columns: the pairs (a, b) in HalfWidth() and (c, d) in HalfWidth() - 1, joined as by
// FormatedStringRL.
std::string FormatedStringQRL(const std::string& a, const std::string& b, const std::string& c,
                              const std::string& d);

// Thousandths as a decimal with three places: 1500 gives "1.500"; none gives "0.000".
std::string FormatedQuantity(std::optional<uint32_t> thousandths);

// At least six digits with leading zeros: 42 gives "000042".
std::string FormatedUint32(uint32_t value);

// A rule of LineWidth() - 2 minus signs on the current printer (empty below width 2).
verolin::Error PrintLine();

// A plain left-aligned line on the current printer.
verolin::Error Print(const std::string& text);

}  // namespace uniprint
