/*
 * Tests the line formatting: formatStringRL's format text across ordinary, too narrow, negative
 * and extreme widths, formatedRL lines with Cyrillic texts that show widths count code points, and
 * the module widths set through NewPrinter, with a recording printer checking that any LineLength
 * keeps lines bounded. Tests that set widths end with Done so no printer stays current.
 */
#include "printing/uniprint/format.h"

#include <gtest/gtest.h>

#include <climits>

#include "common/utf8.h"
#include "printing/uniprint/module.h"
#include "printing/uniprint/recording_printer.h"

namespace uniprint {
namespace {

// A kind without a printer sets the widths without printing.
void SetLineLength(int length) {
  Printer settings;
  // Type 2 is no kind, so NewPrinter sets the widths and opens nothing.
  settings.Type = 2;
  settings.LineLength = length;
  ASSERT_TRUE(NewPrinter(settings).ok());
}

TEST(Format, TwoColumnFormats) {
  struct Case {
    int64_t left, right, width;
    std::string sep, format;
  };
  // With an empty separator and width 0, half is 0 and 0 + 0 fits, so the columns get zero-width
  // padding rather than the unpadded form; widths above the cap format as 255, whose half is 127.
  std::vector<Case> cases = {
      {5, 6, 42, "  ", "%-19s  %19s"},
      {30, 10, 42, "  ", "%s  %s"},
      {25, 5, 42, "  ", "%-25s  %13s"},
      {5, 25, 42, "  ", "%-13s  %25s"},
      {19, 0, 42, "  ", "%-19s  %19s"},
      {4, 4, 20, "", "%-10s%10s"},
      {0, 0, 0, "  ", "%s  %s"},
      {0, 0, -5, "  ", "%s  %s"},
      {0, 0, 0, "", "%-0s%0s"},
      {1, 0, 0, "", "%s%s"},
      {0, 0, -1, "", "%-0s%0s"},  // -1 / 2 truncates to 0
      {0, 0, -2, "", "%s%s"},
      // Any width: the padding stays within the widest line, and nothing overflows.
      {0, 0, INT_MAX, "", "%-127s%127s"},
      {0, 0, 256, "  ", "%-125s  %125s"},
      {5, 6, INT_MIN, "  ", "%s  %s"},
      {INT_MAX, INT_MAX, 42, "", "%s%s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatStringRL(c.left, c.right, c.width, c.sep), c.format)
        << c.left << " " << c.right << " " << c.width;
}

TEST(Format, TwoColumnLines) {
  struct Case {
    std::string left, right;
    int width;
    std::string sep, line;
  };
  std::vector<Case> cases = {
      {"Итого", "100.00", 42, "  ", "Итого" + std::string(14, ' ') + "  " + std::string(13, ' ') + "100.00"},
      {std::string(30, 'L'), std::string(10, 'R'), 42, "  ", std::string(30, 'L') + "  " + std::string(10, 'R')},
      {std::string(25, 'L'), "12345", 42, "  ", std::string(25, 'L') + "  " + std::string(8, ' ') + "12345"},
      {"Касса", "", 42, "  ", "Касса" + std::string(14, ' ') + "  " + std::string(19, ' ')},
      {"ab", "cd", 0, "  ", "ab  cd"},
      {"ab", "cd", -10, "  ", "ab  cd"},
      {"", "", 0, "", ""},
      {"Чек", "№5", 20, "", "Чек" + std::string(7, ' ') + std::string(8, ' ') + "№5"},
  };
  for (const Case& c : cases) {
    std::string line = formatedRL(c.left, c.right, c.width, c.sep);
    EXPECT_EQ(line, c.line) << c.left << "|" << c.right << "|" << c.width;
  }
  // Five Cyrillic letters take ten bytes but five characters: 5 + 14 + 2 + 13 + 6 = 40.
  EXPECT_EQ(verolin::CodePoints(formatedRL("Итого", "100.00", 42, "  ")), 40u);
}

TEST(Format, FourColumnsUseTheHalfWidth) {
  SetLineLength(42);
  EXPECT_EQ(HalfWidth(), 20);
  std::string line = FormatedStringQRL("ЧЕК", "№12", "СМЕНА", "№3");
  // Left pair in 20, right pair in 18, joined by two blanks in 40.
  EXPECT_EQ(line, "ЧЕК" + std::string(7, ' ') + std::string(7, ' ') + "№12" + "  " + "СМЕНА" +
                      std::string(4, ' ') + std::string(7, ' ') + "№3");
  EXPECT_EQ(verolin::CodePoints(line), 40u);
  EXPECT_EQ(verolin::CodePoints(FormatedStringRL("a", "b")), 40u);
  // Width 0 makes HalfWidth() -1, so every pair falls below its needs and is joined unpadded.
  SetLineLength(0);
  EXPECT_EQ(FormatedStringRL("a", "b"), "a  b");
  EXPECT_EQ(FormatedStringQRL("a", "b", "c", "d"), "ab  cd");
  ASSERT_TRUE(Done(false).ok());
}

// A line length from the file is used as it stands, however odd: lines come out unpadded below
// the columns' needs and no wider than the widest line above it.
TEST(Format, AnyLineLengthPrintsWithinBounds) {
  RecordingPrinter::Script script;
  // Each NewPrinter below gets a recording printer; Type 4 is the plain kind, so PrintLine reaches
  // it as one recorded write.
  UsePrinterFactory([&](const Printer&) { return std::make_unique<RecordingPrinter>(&script); });
  struct Case {
    int length;
    size_t two_columns, four_columns, rule;  // characters
  };
  // At INT_MIN everything is unpadded: 5 + 2 + 6 = 13, 15 + 2 + 11 = 28, and no rule. At 255, and
  // anything above, which is capped to it, two columns are 125 + 2 + 125, the pairs 126 and 124
  // joined by two blanks, and the rule 255 - 2.
  for (const Case& c : {Case{INT_MIN, 13, 28, 0}, Case{-3, 13, 28, 0}, Case{42, 40, 40, 40},
                        Case{255, 252, 252, 253}, Case{256, 252, 252, 253}, Case{INT_MAX, 252, 252, 253}}) {
    SCOPED_TRACE(c.length);
    Printer s;
    s.Type = 4;
    s.LineLength = c.length;
    ASSERT_TRUE(NewPrinter(s).ok());
    EXPECT_EQ(verolin::CodePoints(FormatedStringRL("Итого", "100.00")), c.two_columns);
    EXPECT_EQ(verolin::CodePoints(FormatedStringQRL("Дата:", "07-03-2024", "Время:", "09:05")), c.four_columns);
    // Keeps only the calls PrintLine makes.
    script.calls.clear();
    ASSERT_TRUE(PrintLine().ok());
    EXPECT_EQ(script.calls, (std::vector<std::string>{"write 0 0 [" + std::string(c.rule, '-') + "]"}));
    ASSERT_TRUE(Done(false).ok());
  }
  // Restores the real kinds for later tests.
  UsePrinterFactory(nullptr);
}

TEST(Format, QuantitiesAndCounters) {
  struct Case {
    std::optional<uint32_t> q;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{1500, "1.500"}, {1, "0.001"}, {2500, "2.500"}, {0, "0.000"},
                                          {std::nullopt, "0.000"}, {4294967295u, "4294967.295"}})
    EXPECT_EQ(FormatedQuantity(c.q), c.text);
  EXPECT_EQ(FormatedUint32(42), "000042");
  EXPECT_EQ(FormatedUint32(0), "000000");
  EXPECT_EQ(FormatedUint32(1234567), "1234567");
}

}  // namespace
}  // namespace uniprint
