#pragma once
// The rows of a PDF job, collected in memory and drawn only when the job is saved.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/error.h"
#include "printing/pdf/paper.h"
#include "printing/pdf/symbols.h"
#include "printing/qrcode/qr_symbol.h"

namespace pdf {

enum class Align { kDefault, kLeft, kCenter, kRight };
// Font faces: "" regular, "B" bold, "BI" bold italic, "I" italic.
enum class Style { kRegular, kBold, kBoldItalic, kItalic };

struct TextCell {
  std::string text;  // UTF-8
  double font_size;  // points
  Align align;
  Style style;
};

// A symbol scaled to `percent` of its cell (keeping a QR square), centred or at the top left.
struct QrCell {
  qrcode::Symbol symbol;
  double percent;
  bool centred;
};
struct BarcodeCell {
  BarcodeSymbol symbol;
  double percent;
  bool centred;
};

struct Row {
  double height_mm;
  uint32_t cols;  // grid columns (of 12) of the row's one cell, from the left margin
  std::variant<TextCell, QrCell, BarcodeCell> cell;
};

class Layout {
 public:
  explicit Layout(Paper paper) : paper_(paper) {}

  // A text row: lines estimated by GetLinesQuantity at the paper's lenRow, each rowHieght high.
  // justify 0/1/2 align left/centre/right (others: the default); size 1 bold italic, 2 bold.
  void AddText(uint8_t justify, uint8_t size, const std::string& text);
  // A QR row `height_mm` high filled to 80 %. Encoding failures are kept for Save to report.
  void AddQr(uint8_t justify, double height_mm, const std::string& data);
  // A Code 128 row of rowHieght filled to 75 %; returns the encoder's error (no row then).
  verolin::Error AddBarcode(uint8_t justify, const std::string& data);

  const Paper& paper() const { return paper_; }
  const std::vector<Row>& rows() const { return rows_; }
  // The first failure met while collecting rows, nil when none.
  const verolin::Error& error() const { return error_; }

 private:
  Paper paper_;
  std::vector<Row> rows_;
  verolin::Error error_;
};

}  // namespace pdf
