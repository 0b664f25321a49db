#pragma once
// Paper kinds of the PDF printer: page, margins and the text grid of each.

#include <cstdint>
#include <string>

namespace pdf {

struct Paper {
  double width_mm;
  double height_mm;
  double margin_left_mm;
  double margin_top_mm;
  double margin_right_mm;
  double margin_bottom_mm;
  uint32_t cols;     // grid columns (of 12) every cell spans
  double fontSize;   // text size in points
  double rowHieght;  // height in mm of one line of text
  double lenRow;     // characters per line assumed when a text row's height is estimated
};

inline constexpr uint32_t kGridColumns = 12;

// The paper for a `WinPrint.Format` text: "58" and "80" are receipt rolls 297 mm long without
// margins; anything else (an empty text included) is A4 portrait with 10 mm margins.
Paper PaperFor(const std::string& format);

}  // namespace pdf
