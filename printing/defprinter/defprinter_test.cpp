/*
 * Table test of GetDefaultPrinterName against a FakeSpooler that compares the UTF-8 name, the
 * UTF-16 name and the captured stdout line. The cases cover no default printer, a 255-unit name
 * that fits, a 256-unit name that comes back empty, and a name cut at an embedded zero.
 */
#include "printing/defprinter/defprinter.h"

#include <gtest/gtest.h>

#include "platform/spooler/fake_spooler.h"

namespace defprinter {
namespace {

TEST(DefaultPrinter, NameAndStdoutLine) {
  struct Case {
    std::string configured;  // empty: no default printer
    std::string text;
    std::u16string wide;
  };
  std::vector<Case> cases = {
      {"POS-80", "POS-80", u"POS-80"},
      {"Принтер 1", "Принтер 1", u"Принтер 1"},
      {"", "", u""},
      {std::string(255, 'a'), std::string(255, 'a'), std::u16string(255, u'a')},
      {std::string(256, 'a'), "", u""},  // does not fit the lookup buffer
      {std::string("A\0B", 3), "A", u"A"},
  };
  for (const Case& c : cases) {
    platform::FakeSpooler spooler;
    // An empty configured name leaves the fake with no default printer.
    if (!c.configured.empty()) spooler.SetDefault(c.configured);
    ::testing::internal::CaptureStdout();
    PrinterName name = GetDefaultPrinterName(spooler);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(name.text, c.text);
    EXPECT_TRUE(name.wide == c.wide) << c.text;
    EXPECT_EQ(out, "Printer name: " + c.text + "\n");
  }
}

}  // namespace
}  // namespace defprinter
