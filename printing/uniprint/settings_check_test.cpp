#include "printing/uniprint/settings_check.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace uniprint {
namespace {

TEST(SettingsCheck, OnlyTheLineLengthIsBounded) {
  struct Case {
    std::function<void(Printer&)> set;
    std::string error;  // "<nil>" when accepted
  };
  const Case cases[] = {
      {[](Printer&) {}, "<nil>"},  // the defaults
      {[](Printer& p) { p.LineLength = 0; }, "<nil>"},
      {[](Printer& p) { p.LineLength = 255; }, "<nil>"},
      {[](Printer& p) { p.LineLength = 256; }, "LineLength: 256 is out of range 0..255"},
      {[](Printer& p) { p.LineLength = -1; }, "LineLength: -1 is out of range 0..255"},
      {[](Printer& p) { p.LineLength = INT_MIN; }, "LineLength: -2147483648 is out of range 0..255"},
      {[](Printer& p) { p.LineLength = INT_MAX; }, "LineLength: 2147483647 is out of range 0..255"},
      // The byte numbers reach the printer as their low bytes, whatever their size.
      {[](Printer& p) { p.PrinterEscPos.CodePage = 300; p.Drawer = {300, 300, 300, true}; }, "<nil>"},
      {[](Printer& p) {
         p.PrinterEscPos.CodePage = INT_MIN;
         p.Drawer = {-1, INT_MAX, INT_MIN, true};
       },
       "<nil>"},
      // Numbers that choose rather than measure take any value.
      {[](Printer& p) { p.Type = -7; p.Language = 9; p.Fr.Protocol = INT_MIN; }, "<nil>"},
  };
  for (const Case& c : cases) {
    Printer p;
    c.set(p);
    EXPECT_EQ(CheckPrinterSettings(p).text(), c.error);
  }
}

}  // namespace
}  // namespace uniprint
