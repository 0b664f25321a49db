/*
 * Tests of paper choice, the line estimate, and the rows PrnPdf collects from printer calls. They
 * check the layout directly, without saving or drawing anything.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printing/pdf/lines.h"
#include "printing/pdf/paper.h"
#include "printing/pdf/pdf_printer.h"
#include "platform/viewer/fake_viewer.h"

namespace pdf {
namespace {

TEST(PaperTest, FormatChoosesPageAndGrid) {
  struct Case {
    std::string format;
    double width, height, margin;
    uint32_t cols;
    double font_size, row_height, len_row;
  };
  // Only the exact texts "58" and "80" choose a roll. Any other text, even "58 " with a trailing
  // blank, gives A4 with 10 mm margins and 4 columns.
  for (const Case& c : std::vector<Case>{
           {"58", 58, 297, 0, 12, 8.8, 2.7, 36},
           {"80", 80, 297, 0, 12, 10, 3.2, 44},
           {"A4", 210, 297, 10, 4, 7.5, 2.7, 49},
           {"A5", 210, 297, 10, 4, 7.5, 2.7, 49},
           {"", 210, 297, 10, 4, 7.5, 2.7, 49},
           {"58 ", 210, 297, 10, 4, 7.5, 2.7, 49},
       }) {
    SCOPED_TRACE("format \"" + c.format + "\"");
    Paper p = PaperFor(c.format);
    EXPECT_EQ(p.width_mm, c.width);
    EXPECT_EQ(p.height_mm, c.height);
    EXPECT_EQ(p.margin_left_mm, c.margin);
    EXPECT_EQ(p.margin_top_mm, c.margin);
    EXPECT_EQ(p.margin_right_mm, c.margin);
    EXPECT_EQ(p.cols, c.cols);
    EXPECT_EQ(p.fontSize, c.font_size);
    EXPECT_EQ(p.rowHieght, c.row_height);
    EXPECT_EQ(p.lenRow, c.len_row);
  }
}

TEST(LinesTest, EstimateCountsCharactersAndFillsGreedily) {
  std::string nine = "abcdefghi";
  std::string six_words = nine + " " + nine + " " + nine + " " + nine + " " + nine + " " + nine;
  ASSERT_EQ(six_words.size(), 59u);
  std::string kazakh_word = "Қазақстандағы";  // 13 letters, 26 bytes
  struct Case {
    std::string text;
    double len;
    int lines;
  };
  for (const Case& c : std::vector<Case>{
           {six_words, 49, 2},                   // four words, then two
           {std::string(60, 'x'), 49, 1},        // no blank: one line however long
           {"short text", 49, 1},                // shorter than the line
           {"", 36, 1},
           {six_words, 59, 2},                   // equal length is not shorter
           {six_words, 60, 1},
           {kazakh_word + " " + kazakh_word + " " + kazakh_word, 49, 1},  // 41 characters, 80 bytes
           {kazakh_word + " " + kazakh_word + " " + kazakh_word, 36, 2},
           {std::string(40, 'x') + " b", 36, 3},  // a first word too long opens a new line
           {"a  b", 3, 3},                       // every blank splits, empty words included
       }) {
    SCOPED_TRACE("\"" + c.text + "\" at " + std::to_string(c.len));
    EXPECT_EQ(GetLinesQuantity(c.text, c.len), c.lines);
  }
}

TEST(LinesTest, GreedyFillKeepsTheWordsOfEachLine) {
  std::vector<std::string_view> nine(6, "abcdefghi");
  // Each line keeps a trailing blank after its last word.
  EXPECT_EQ(getLines(nine, 49), (std::vector<std::string>{"abcdefghi abcdefghi abcdefghi abcdefghi ",
                                                          "abcdefghi abcdefghi "}));
  // A first word too long for the line leaves the first line empty.
  EXPECT_EQ(getLines({"abcdef", "b"}, 5), (std::vector<std::string>{"", "abcdef ", "b "}));
  // Five Cyrillic letters, a blank and a digit are 7 code points, though they take more bytes.
  EXPECT_EQ(getStringWidth("Қазақ 1"), 7u);
}

class RowModelTest : public ::testing::Test {
 protected:
  PrnPdf& Opened(const std::string& format) {
    uniprint::Printer settings;
    settings.Type = 1;
    settings.WinPrint.Format = format;
    EXPECT_TRUE(printer_.Open(settings).ok());
    return printer_;
  }
  platform::FakeViewerLauncher launcher_;
  // The fake launcher stands in for the viewer so the printer can be built without starting any
  // program.
  PrnPdf printer_{PdfDeps{.launcher = &launcher_}};
};

TEST_F(RowModelTest, TextRowsTakeEstimatedHeightAlignmentAndStyle) {
  struct Case {
    std::string format;
    uint8_t justify, size;
    std::string text;
    double height;
    Align align;
    Style style;
  };
  std::string nine = "abcdefghi ";
  std::string six_words = nine + nine + nine + nine + nine + "abcdefghi";
  for (const Case& c : std::vector<Case>{
           {"58", 0, 0, "one line", 2.7, Align::kLeft, Style::kRegular},
           {"80", 1, 1, "one line", 3.2, Align::kCenter, Style::kBoldItalic},
           {"A4", 2, 2, six_words, 5.4, Align::kRight, Style::kBold},
           {"A4", 3, 3, std::string(60, 'x'), 2.7, Align::kDefault, Style::kRegular},
           {"58", 0, 0, "Итого                 100.00 ₸ Итого  100", 5.4, Align::kLeft, Style::kRegular},
       }) {
    SCOPED_TRACE(c.format + " " + c.text);
    PrnPdf& p = Opened(c.format);
    ASSERT_TRUE(p.Write(c.justify, c.size, c.text).ok());
    ASSERT_EQ(p.layout().rows().size(), 1u);
    const Row& row = p.layout().rows()[0];
    EXPECT_DOUBLE_EQ(row.height_mm, c.height);
    EXPECT_EQ(row.cols, PaperFor(c.format).cols);
    const auto& cell = std::get<TextCell>(row.cell);
    EXPECT_EQ(cell.text, c.text);
    EXPECT_EQ(cell.font_size, PaperFor(c.format).fontSize);
    EXPECT_EQ(cell.align, c.align);
    EXPECT_EQ(cell.style, c.style);
  }
}

TEST_F(RowModelTest, QrAndBarcodeRows) {
  PrnPdf& p = Opened("80");
  ASSERT_TRUE(p.WriteQr(1, 20, "https://example.kz/t?i=1").ok());
  ASSERT_TRUE(p.WriteQrAsImg(0, 15, "second").ok());
  // The barcode kind text is ignored: every barcode is encoded as Code 128.
  ASSERT_TRUE(p.WriteBarcode(1, "ean13", "4870001234567").ok());
  // The cash drawer call adds no row, so four calls leave three rows.
  ASSERT_TRUE(p.SendOpenCashDrawer(0, 10, 100).ok());
  const auto& rows = p.layout().rows();
  ASSERT_EQ(rows.size(), 3u);

  EXPECT_EQ(rows[0].height_mm, 20);
  EXPECT_EQ(rows[0].cols, 12u);
  const auto& qr = std::get<QrCell>(rows[0].cell);
  EXPECT_TRUE(qr.centred);
  EXPECT_EQ(qr.percent, 80);
  // 21 is the module count of the smallest QR version. dark holds one flag per module.
  EXPECT_GE(qr.symbol.width, 21);
  EXPECT_EQ(qr.symbol.dark.size(), size_t(qr.symbol.width) * qr.symbol.width);

  EXPECT_EQ(rows[1].height_mm, 15);
  EXPECT_FALSE(std::get<QrCell>(rows[1].cell).centred);

  // A barcode row is one text line high: rowHieght of the 80 paper.
  EXPECT_EQ(rows[2].height_mm, 3.2);
  const auto& bar = std::get<BarcodeCell>(rows[2].cell);
  EXPECT_TRUE(bar.centred);
  EXPECT_EQ(bar.percent, 75);
  ASSERT_FALSE(bar.symbol.bars.empty());
  EXPECT_EQ(bar.symbol.bars.front().x, 0);
  // Bars begin at module 0 and end within the symbol's width in modules.
  EXPECT_LE(bar.symbol.bars.back().x + bar.symbol.bars.back().width, bar.symbol.width);
  EXPECT_TRUE(p.layout().error().ok());
}

TEST_F(RowModelTest, BadSymbolDataIsReported) {
  PrnPdf& p = Opened("58");
  // A failed barcode returns its error at once and adds no row.
  EXPECT_FALSE(p.WriteBarcode(1, "code39", "").ok());
  verolin::Error not_latin1 = p.WriteBarcode(1, "code39", "Қазақ");
  EXPECT_NE(not_latin1.text().find("code 128: "), std::string::npos) << not_latin1.text();
  EXPECT_TRUE(p.layout().rows().empty());

  // A QR write succeeds as the interface promises; the layout keeps the failure for Close.
  EXPECT_TRUE(p.WriteQr(1, 20, std::string(8000, 'x')).ok());
  // The QR failure surfaces only through layout().error(), with the data length and correction
  // level in its text.
  EXPECT_EQ(p.layout().error().text(), "qr code: data too long to encode (8000 bytes at error correction level M)");
}

TEST_F(RowModelTest, OpenStartsAFreshJob) {
  Opened("58").Write(0, 0, "old job");
  // Reopening builds a new layout for the new format and drops the rows of the earlier job.
  EXPECT_TRUE(Opened("80").layout().rows().empty());
  EXPECT_EQ(printer_.layout().paper().width_mm, 80);
}

}  // namespace
}  // namespace pdf
