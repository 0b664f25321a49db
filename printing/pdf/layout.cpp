/*
 * Turns printer calls into rows of text, QR codes and Code 128 barcodes. Justify and size bytes
 * become alignment and style, and each row spans the paper's columns.
 */
#include "printing/pdf/layout.h"

#include "printing/pdf/lines.h"

namespace pdf {
namespace {

Align AlignFor(uint8_t justify) {
  switch (justify) {
    case 0: return Align::kLeft;
    case 1: return Align::kCenter;
    case 2: return Align::kRight;
    default: return Align::kDefault;
  }
}

Style StyleFor(uint8_t size) {
  switch (size) {
    case 1: return Style::kBoldItalic;
    case 2: return Style::kBold;
    default: return Style::kRegular;
  }
}

constexpr double kQrPercent = 80;
constexpr double kBarcodePercent = 75;

}  // namespace

void Layout::AddText(uint8_t justify, uint8_t size, const std::string& text) {
  // Height is the estimated line count times the line height. On A4, six nine-letter words at
  // lenRow 49 need 2 lines, so the row is 2*2.7 = 5.4 mm.
  double height = GetLinesQuantity(text, paper_.lenRow) * paper_.rowHieght;
  rows_.push_back({height, paper_.cols,
                   TextCell{text, paper_.fontSize, AlignFor(justify), StyleFor(size)}});
}

void Layout::AddQr(uint8_t justify, double height_mm, const std::string& data) {
  auto symbol = qrcode::Encode(data, qrcode::Level::kM);
  if (!symbol.ok()) {
    // Only the first failure is kept, and the QR row is dropped.
    if (error_.ok()) error_ = symbol.error();
    return;
  }
  // Only justify 1 centres the symbol; any other value puts it at the top left.
  rows_.push_back({height_mm, paper_.cols, QrCell{std::move(*symbol), kQrPercent, justify == 1}});
}

verolin::Error Layout::AddBarcode(uint8_t justify, const std::string& data) {
  auto symbol = EncodeCode128(data);
  if (!symbol.ok()) return symbol.error();
  // Barcode rows are always one text line high, whatever the data.
  rows_.push_back({paper_.rowHieght, paper_.cols,
                   BarcodeCell{std::move(*symbol), kBarcodePercent, justify == 1}});
  return {};
}

}  // namespace pdf
