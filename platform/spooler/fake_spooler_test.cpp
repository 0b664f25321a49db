/*
 * Checks the fake spooler's call log, its stored documents and its handle count over one full
 * print. Also checks that an injected failure hits only the numbered call.
 */
#include "platform/spooler/fake_spooler.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(FakeSpooler, RecordsCallsAndKeepsEndedDocuments) {
  FakeSpooler spooler;
  spooler.AddPrinter("POS");
  auto h = spooler.OpenPrinter("POS");
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE(spooler.StartDocument(*h, "ECR document").ok());
  ASSERT_TRUE(spooler.StartPage(*h).ok());
  ASSERT_TRUE(spooler.Write(*h, "\x1b\x74\x06").ok());
  ASSERT_TRUE(spooler.EndPage(*h).ok());
  ASSERT_TRUE(spooler.EndDocument(*h).ok());
  EXPECT_EQ(spooler.OpenHandles(), 1);
  ASSERT_TRUE(spooler.ClosePrinter(*h).ok());
  EXPECT_EQ(spooler.OpenHandles(), 0);
  // The handle is 1 because it is the first one this spooler hands out. The written bytes appear
  // in hex.
  EXPECT_EQ(spooler.Calls(),
            (std::vector<std::string>{"OpenPrinter POS", "StartDocument 1 ECR document", "StartPage 1",
                                      "Write 1 1b7406", "EndPage 1", "EndDocument 1", "ClosePrinter 1"}));
  EXPECT_EQ(spooler.Documents("POS"), (std::vector<std::string>{"\x1b\x74\x06"}));
}

TEST(FakeSpooler, FailsTheNthCallAndNothingElse) {
  FakeSpooler spooler;
  spooler.AddPrinter("A");
  spooler.AddPrinter("B");
  spooler.SetDefault("B");
  spooler.FailCall(2, "enumeration broken");
  // This failing open is call 1. It still counts, so FailCall(2) hits the first EnumeratePrinters.
  EXPECT_EQ(spooler.OpenPrinter("missing").error().text(), "open printer \"missing\": no such printer");
  EXPECT_EQ(spooler.EnumeratePrinters().error().text(), "enumeration broken");
  auto names = spooler.EnumeratePrinters();
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(*spooler.DefaultPrinter(), "B");
  // Four calls: the failed open, the failed enumeration, the good enumeration and DefaultPrinter.
  EXPECT_EQ(spooler.Calls().size(), 4u);
}

}  // namespace
}  // namespace platform
