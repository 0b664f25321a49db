/*
 * Tests the queue printer kinds against a fake spooler by comparing the full list of spooler calls
 * as text, with each Write shown through W as hex. The fixture installs its fake with UseSpooler,
 * and TearDown calls Done(false) before uninstalling it. The failure test gives each run a fresh
 * fake and restores the fixture's fake afterwards.
 */
#include <gtest/gtest.h>

#include "common/ascii.h"
#include "platform/spooler/fake_spooler.h"
#include "printing/uniprint/module.h"
#include "printing/uniprint/prn_win_esc.h"
#include "printing/uniprint/test_support.h"

namespace uniprint {
namespace {

// Hex of a Write call's bytes as the fake records them.
std::string W(const std::string& bytes) {
  // Any blanks ToHex puts between bytes are dropped and letters are lowered to match the fake's
  // record, so bytes 1B 74 06 become "Write 1 1b7406". Here 1 is the handle the fake gives the
  // first open.
  std::string hex = ToHex(bytes);
  std::string out = "Write 1 ";
  for (char c : hex)
    if (c != ' ') out += verolin::ToLowerAscii(c);
  return out;
}

class QueuePrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spooler_.AddPrinter("POS");
    UseSpooler(&spooler_);
  }
  void TearDown() override {
    Done(false);
    UseSpooler(nullptr);
  }
  platform::FakeSpooler spooler_;
};

// These are the calls Open makes with default settings; the code-page command ends in 06, the
// default CodePage 6.
const std::vector<std::string> kOpenCalls = {"OpenPrinter POS", "StartDocument 1 ECR document",
                                             "StartPage 1", "Write 1 1b7406"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(QueuePrinterTest, EscPosReceiptCallSequence) {
  Printer s = QueueSettings(0, "POS");
  // 17 is 0x11, which is why the code-page Write below reads 1b7411 instead of the default 1b7406.
  s.PrinterEscPos.CodePage = 17;
  s.Drawer.Time2 = 300;
  ASSERT_TRUE(NewPrinter(s).ok());
  ASSERT_TRUE(PrintBarcode("ean8", "1234567").ok());
  ASSERT_TRUE(PrintExtendet(2, 1, "Итого").ok());
  ASSERT_TRUE(PrintQR("QR", false).ok());
  ASSERT_TRUE(OpenCashDrawer(0, 10, static_cast<uint8_t>(s.Drawer.Time2)).ok());
  ASSERT_TRUE(Done(true).ok());
  std::vector<std::string> expected = {
      "OpenPrinter POS", "StartDocument 1 ECR document", "StartPage 1", "Write 1 1b7411",
      // a barcode first: style prefix centred, normal size
      W(Prefix(1, 0)), W(FromHex("1D 68 36 1D 6B 03 31 32 33 34 35 36 37 00")),
      W(Prefix(2, 1) + FromHex("88 E2 AE A3 AE 0A")),
      // the printer's own QR keeps the double height of the line before
      W(Prefix(1, 1)),
      W(FromHex("1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 04 1D 28 6B 03 00 31 45 33 "
                "1D 28 6B 05 00 31 50 30 51 52 1D 28 6B 03 00 31 51 30")),
      W(FromHex("1B 70 00 0A 2C")),  // 300 reaches the printer as 44
      W("\n"), W(FromHex("1D 56 41 30")), "EndPage 1", "EndDocument 1", "ClosePrinter 1"};
  EXPECT_EQ(spooler_.Calls(), expected);
  EXPECT_EQ(spooler_.OpenHandles(), 0);
}

TEST_F(QueuePrinterTest, EscPosQrAsImageIsOneRasterWrite) {
  ASSERT_TRUE(NewPrinter(QueueSettings(0, "POS")).ok());
  ASSERT_TRUE(PrintQR("https://example.kz/?i=1", true).ok());
  ASSERT_TRUE(Done(false).ok());
  auto calls = spooler_.Calls();
  // There are nine calls: the four open calls, one raster write, the line feed, EndPage,
  // EndDocument and ClosePrinter.
  ASSERT_EQ(calls.size(), 9u);
  // The eight header bytes give a width of 0x0020 = 32 bytes and a height of 0x0100 = 256 rows, so
  // 32 * 256 = 8192 image bytes follow.
  EXPECT_EQ(calls[4].substr(0, 24), "Write 1 1d76300020000001");
  EXPECT_EQ(calls[4].size(), std::string("Write 1 ").size() + 2 * (8 + 8192));
  EXPECT_EQ(calls[5], W("\n"));
  EXPECT_EQ(calls[6], "EndPage 1");
}

TEST_F(QueuePrinterTest, EscPosErrorsPassThrough) {
  ASSERT_TRUE(NewPrinter(QueueSettings(0, "POS")).ok());
  // Each rejected barcode still returns its error text unchanged, and the job carries on to a
  // normal close.
  EXPECT_EQ(PrintBarcode("qr", "x").text(), "unknown barcode type: qr");
  EXPECT_EQ(PrintBarcode("ean13", "123").text(), "code should have a length between 12 and 13");
  EXPECT_EQ(PrintBarcode("code39", "abc").text(),
            "code can only contain CODE39 characters: digits, A-Z, blank and - . $ / + %");
  ASSERT_TRUE(Done(false).ok());
  // The style prefix goes out before the kind is checked.
  EXPECT_EQ(spooler_.Calls(), Join(kOpenCalls, {W(Prefix(1, 0)), W(Prefix(1, 0)), W(Prefix(1, 0)),
                                                W("\n"), "EndPage 1", "EndDocument 1",
                                                "ClosePrinter 1"}));
}

TEST_F(QueuePrinterTest, PlainTextCallSequence) {
  // Type 4 writes no style prefix, only the encoded text and a line feed. Done(true) adds no bytes
  // before EndPage, unlike the ESC/POS run.
  ASSERT_TRUE(NewPrinter(QueueSettings(4, "POS")).ok());
  ASSERT_TRUE(PrintExtendet(1, 2, "Чек").ok());
  ASSERT_TRUE(Done(true).ok());
  EXPECT_EQ(spooler_.Calls(), Join(kOpenCalls, {W(FromHex("97 A5 AA 0A")), "EndPage 1",
                                                "EndDocument 1", "ClosePrinter 1"}));
}

// Every spooler call of a job fails in turn: the job reports that failure, the document that
// was started is ended, and no handle stays open.
TEST_F(QueuePrinterTest, InjectedFailuresLeaveNoHandleOpen) {
  for (int type : {0, 4}) {
    // The loop grows n until it passes the number of calls a job makes; that run injects nothing,
    // so it must succeed and ends the loop.
    for (int n = 1;; ++n) {
      platform::FakeSpooler spooler;
      spooler.AddPrinter("POS");
      UseSpooler(&spooler);
      spooler.FailCall(n, "injected");
      verolin::Error first;
      if (verolin::Error err = NewPrinter(QueueSettings(type, "POS"))) first = err;
      if (first.ok()) {
        if (verolin::Error err = PrintExtendet(0, 0, "line")) first = err;
        // Done runs even after a failed print so the job is closed; only its error yields to an
        // earlier one.
        if (verolin::Error err = Done(true); first.ok()) first = err;
      }
      auto calls = spooler.Calls();
      if (static_cast<size_t>(n) > calls.size()) {
        EXPECT_TRUE(first.ok());
        UseSpooler(&spooler_);
        break;
      }
      SCOPED_TRACE(std::to_string(type) + ": call " + calls[n - 1]);
      EXPECT_EQ(first.text(), "injected");
      // With n = 2 StartDocument itself fails, so no EndDocument may follow.
      bool started = n > 2;  // StartDocument succeeded
      bool closing_failed = calls[n - 1].rfind("ClosePrinter", 0) == 0;
      EXPECT_EQ(spooler.OpenHandles(), closing_failed ? 1 : 0);  // a failed close cannot release
      bool ended = std::find(calls.begin(), calls.end(), "EndDocument 1") != calls.end();
      EXPECT_EQ(ended, started);
      // Whatever call failed, no current printer may remain afterwards.
      EXPECT_EQ(CurrentPrinter(), nullptr);
      UseSpooler(&spooler_);
    }
  }
}

}  // namespace
}  // namespace uniprint
