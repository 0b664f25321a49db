/*
 * Tests the module's free functions against a fake spooler that has two queues, "POS" and
 * "Office". They cover which printer kinds open a printer, how the line width and half width
 * follow LineLength, what happens on a failed or repeated NewPrinter, and which QR or barcode call
 * each kind gets. They also cover the QR and barcode checks that run without a printer, and the
 * printer and kind lists. The fixture installs the spooler before each test and closes any open
 * printer after it, so no test inherits a job.
 */
#include "printing/uniprint/module.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/spooler/fake_spooler.h"
#include "printing/uniprint/format.h"
#include "printing/uniprint/recording_printer.h"
#include "printing/uniprint/test_support.h"

namespace uniprint {
namespace {

class ModuleTest : public ::testing::Test {
 protected:
  // Both queues exist before any test runs, so QueueSettings can name either one.
  void SetUp() override {
    spooler_.AddPrinter("POS");
    spooler_.AddPrinter("Office");
    UseSpooler(&spooler_);
  }
  void TearDown() override {
    // Closes whatever printer a test left open, without a cut, before the spooler is detached.
    EXPECT_TRUE(Done(false).ok());
    UseSpooler(nullptr);
  }
  platform::FakeSpooler spooler_;
};

TEST_F(ModuleTest, KindsWithoutPrinterPrintNothing) {
  // None of these types opens a printer, yet the module still keeps the settings and the widths
  // taken from them.
  for (int type : {2, 3, 7, -1}) {
    Printer s;
    s.Type = type;
    s.LineLength = 32;
    ASSERT_TRUE(NewPrinter(s).ok());
    EXPECT_EQ(CurrentPrinter(), nullptr);
    EXPECT_EQ(LineWidth(), 32);
    // The half width is LineLength / 2 - 1: 32 / 2 - 1 = 15.
    EXPECT_EQ(HalfWidth(), 15);
    EXPECT_EQ(CurrentSettings().Type, type);
    EXPECT_TRUE(PrintExtendet(0, 0, "x").ok());
    EXPECT_TRUE(PrintLine().ok());
    EXPECT_TRUE(PrintQR("x", true).ok());
    EXPECT_TRUE(PrintBarcode("ean13", "bad").ok());
    EXPECT_TRUE(OpenCashDrawer(0, 1, 2).ok());
    EXPECT_TRUE(Done(true).ok());
  }
  // No call of any job reached the spooler.
  EXPECT_TRUE(spooler_.Calls().empty());
}

TEST_F(ModuleTest, HalfWidthFollowsTheLineLength) {
  // Each pair fits length / 2 - 1 with C++ truncating division. For example 41 / 2 - 1 = 19, 1 / 2
  // - 1 = -1 and -5 / 2 - 1 = -3. Nothing clamps small or negative lengths.
  for (auto [length, half] : {std::pair{42, 20}, {41, 19}, {46, 22}, {1, -1}, {0, -1}, {-5, -3}}) {
    Printer s;
    s.Type = 2;
    s.LineLength = length;
    ASSERT_TRUE(NewPrinter(s).ok());
    EXPECT_EQ(LineWidth(), length);
    EXPECT_EQ(HalfWidth(), half) << length;
  }
}

// The widths the formatting takes stop at the widest line; LineLength itself is kept.
TEST_F(ModuleTest, LineWidthStopsAtTheWidestLine) {
  // INT_MAX shows the cap holds with no overflow. The half width follows the capped 255: 255 / 2 -
  // 1 = 126.
  for (int length : {255, 256, INT_MAX}) {
    Printer s;
    s.Type = 2;
    s.LineLength = length;
    ASSERT_TRUE(NewPrinter(s).ok());
    EXPECT_EQ(LineWidth(), 255) << length;
    EXPECT_EQ(HalfWidth(), 126) << length;
    EXPECT_EQ(CurrentSettings().LineLength, length);
  }
}

TEST_F(ModuleTest, FailedOpenLeavesNoPrinterAndKeepsTheHalfWidth) {
  Printer s = QueueSettings(0, "POS");
  s.LineLength = 42;
  ASSERT_TRUE(NewPrinter(s).ok());
  ASSERT_NE(CurrentPrinter(), nullptr);
  s.WinPrint.Name = "Missing";
  s.LineLength = 30;
  // The second open fails on an unknown queue name, and the printer opened before it is already
  // gone.
  EXPECT_EQ(NewPrinter(s).text(), "open printer \"Missing\": no such printer");
  EXPECT_EQ(CurrentPrinter(), nullptr);
  // The line width takes the new 30, while the half width stays 20 from the 42 of the earlier
  // successful open.
  EXPECT_EQ(LineWidth(), 30);
  EXPECT_EQ(HalfWidth(), 20);
  EXPECT_EQ(spooler_.OpenHandles(), 0);  // the earlier printer was closed, not leaked
  // The earlier job was finished as one document rather than dropped.
  EXPECT_EQ(spooler_.Documents("POS").size(), 1u);
}

TEST_F(ModuleTest, NewPrinterClosesTheCurrentOne) {
  ASSERT_TRUE(NewPrinter(QueueSettings(4, "POS")).ok());
  ASSERT_TRUE(PrintExtendet(0, 0, "first").ok());
  ASSERT_TRUE(NewPrinter(QueueSettings(4, "Office")).ok());
  EXPECT_EQ(spooler_.OpenHandles(), 1);
  // The first queue's document is complete when the second printer opens. It holds the 1B 74 06
  // prefix and the text followed by a line feed.
  EXPECT_EQ(spooler_.Documents("POS"), (std::vector<std::string>{FromHex("1B 74 06") + "first\n"}));
  ASSERT_TRUE(Done(true).ok());
  EXPECT_EQ(spooler_.OpenHandles(), 0);
  // A job with no writes still leaves a document holding only the 1B 74 06 prefix.
  EXPECT_EQ(spooler_.Documents("Office"), (std::vector<std::string>{FromHex("1B 74 06")}));
}

TEST_F(ModuleTest, PlainTextKindIgnoresCodesAndDrawer) {
  Printer s = QueueSettings(4, "POS");
  s.LineLength = 10;
  ASSERT_TRUE(NewPrinter(s).ok());
  EXPECT_TRUE(PrintBarcode("ean13", "not digits").ok());
  EXPECT_TRUE(PrintQR("https://example.kz", true).ok());
  EXPECT_TRUE(OpenCashDrawer(0, 10, 100).ok());
  EXPECT_TRUE(PrintLine().ok());
  EXPECT_TRUE(Print("Итого").ok());
  ASSERT_TRUE(Done(true).ok());
  // With LineLength 10, PrintLine gives eight dashes and a line feed. "Итого" comes out as its
  // five code page 866 bytes and a line feed. The barcode, QR code and drawer add no bytes, and
  // the invalid barcode data causes no error.
  EXPECT_EQ(ToHex(spooler_.Documents("POS").at(0)),
            "1B 74 06 2D 2D 2D 2D 2D 2D 2D 2D 0A 88 E2 AE A3 AE 0A");
}

// Each kind gets the QR code in its own call, justification and size.
TEST_F(ModuleTest, QrCallAndSizeFollowTheKind) {
  RecordingPrinter::Script script;
  // Every kind gets a RecordingPrinter, so the test sees the method each kind is sent to and its
  // arguments rather than printed bytes.
  UsePrinterFactory([&](const Printer&) { return std::make_unique<RecordingPrinter>(&script); });
  struct Case {
    const char* kind;
    int type;
    bool local, as_image;
    const char* call;
  };
  // The network kind always gets qr at size 5, whatever as_image says. The queue kind picks qrimg
  // or qr by as_image at size 4. PDF gets size 20, and plain text gets justification 0 and size 0.
  for (const Case& c : {Case{"network ESC/POS", 0, false, false, "qr 1 5 [d]"},
                        Case{"network ESC/POS, image asked", 0, false, true, "qr 1 5 [d]"},
                        Case{"queue ESC/POS, image", 0, true, true, "qrimg 1 4 [d]"},
                        Case{"queue ESC/POS, printer's own", 0, true, false, "qr 1 4 [d]"},
                        Case{"PDF", 1, false, true, "qr 1 20 [d]"},
                        Case{"plain text", 4, true, true, "qr 0 0 [d]"}}) {
    SCOPED_TRACE(c.kind);
    Printer s;
    s.Type = c.type;
    s.LocalConnect = c.local;
    script.calls.clear();
    ASSERT_TRUE(NewPrinter(s).ok());
    ASSERT_TRUE(PrintQR("d", c.as_image).ok());
    ASSERT_TRUE(Done(false).ok());
    EXPECT_EQ(script.calls, (std::vector<std::string>{verolin::Sprintf("open %d", c.type), c.call, "close false"}));
  }
  // Puts back the factory that opens the real kinds, for later tests.
  UsePrinterFactory(nullptr);
}

// One check for every kind: the level of the form PrintQR takes decides how much a code holds.
TEST_F(ModuleTest, QrCheckFollowsTheKindsForm) {
  const std::string too_long_m = "qr code: data too long to encode (2332 bytes at error correction level M)";
  struct Case {
    const char* kind;
    int type;
    bool local, as_image;
    size_t size;
    std::string error;  // "<nil>" when the code can be printed
  };
  // At level M, 2331 bytes fit and 2332 do not. The queue kind's own QR command is checked at
  // level H, where 1273 fit and 1274 do not. Empty data fails for every kind that is checked.
  for (const Case& c : {Case{"network ESC/POS", 0, false, false, 2331, "<nil>"},
                        Case{"network ESC/POS", 0, false, false, 2332, too_long_m},
                        Case{"queue ESC/POS, image", 0, true, true, 2331, "<nil>"},
                        Case{"queue ESC/POS, image", 0, true, true, 2332, too_long_m},
                        Case{"queue ESC/POS, printer's own", 0, true, false, 1273, "<nil>"},
                        Case{"queue ESC/POS, printer's own", 0, true, false, 1274,
                             "qr code: data too long to encode (1274 bytes at error correction level H)"},
                        Case{"PDF", 1, false, false, 2332, too_long_m},
                        Case{"plain text", 4, true, true, 2332, too_long_m},
                        Case{"no printer", 2, false, true, 2332, too_long_m},
                        Case{"PDF", 1, false, false, 0, "qr code: no data to encode"},
                        Case{"queue ESC/POS, printer's own", 0, true, false, 0, "qr code: no data to encode"}}) {
    SCOPED_TRACE(c.kind);
    Printer s;
    s.Type = c.type;
    s.LocalConnect = c.local;
    // The text of a successful result is "<nil>", which the cases use to mean no error.
    EXPECT_EQ(CheckQR(s, std::string(c.size, 'a'), c.as_image).text(), c.error) << c.size;
  }
  EXPECT_EQ(CurrentPrinter(), nullptr);  // no printer is needed
}

// What each kind would refuse of a barcode, known before a printer is opened: the ESC/POS kinds
// take three codes with their own data, the PDF kind draws any as Code 128, plain text draws none.
TEST_F(ModuleTest, BarcodeCheckFollowsTheKind) {
  struct Case {
    const char* kind;
    int type;
    bool local;
    std::string code, data;
    std::string error;  // "<nil>" when the code can be printed
  };
  // Only the ESC/POS kinds check the code name and data. PDF accepts an unknown name but still
  // refuses data that Code 128 cannot hold. Plain text and type 2 accept anything.
  for (const Case& c : {Case{"network ESC/POS", 0, false, "ean13", "460123456789", "<nil>"},
                        Case{"network ESC/POS", 0, false, "bogus", "1", "unknown barcode type: bogus"},
                        Case{"queue ESC/POS", 0, true, "ean8", "1234567", "<nil>"},
                        Case{"queue ESC/POS", 0, true, "ean8", "abc", "code should have a length between 7 and 8"},
                        Case{"queue ESC/POS", 0, true, "code39", "a", "code can only contain CODE39 characters: "
                                                                       "digits, A-Z, blank and - . $ / + %"},
                        Case{"PDF", 1, false, "bogus", "abc", "<nil>"},
                        Case{"PDF", 1, false, "ean13", "Хлеб", "code 128: "},
                        Case{"plain text", 4, true, "bogus", "", "<nil>"},
                        Case{"no printer", 2, false, "bogus", "", "<nil>"}}) {
    SCOPED_TRACE(c.kind);
    Printer s;
    s.Type = c.type;
    s.LocalConnect = c.local;
    std::string got = CheckBarcode(s, c.code, c.data).text();
    // Only the start of the text is compared, so a case can give just the message's prefix.
    EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.code << " " << c.data;
  }
  EXPECT_EQ(CurrentPrinter(), nullptr);  // no printer is needed
}

TEST_F(ModuleTest, PrinterListsComeFromTheSpooler) {
  EXPECT_EQ(GetPrinters(), (std::vector<std::string>{"POS", "Office"}));
  // The next spooler call fails, which is the one GetPrinters makes, so the list comes back empty
  // rather than as an error.
  spooler_.FailCall(static_cast<int>(spooler_.Calls().size()) + 1, "spooler down");
  EXPECT_TRUE(GetPrinters().empty());
  // The list of kinds holds two entries, 0 and 1, and PrinterTypesText writes each entry as {value
  // name} inside brackets.
  auto types = GetPrinterTypes();
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0].Value, 0);
  EXPECT_EQ(types[0].Name, "Esc/Pos");
  EXPECT_EQ(types[1].Value, 1);
  EXPECT_EQ(types[1].Name, "Windows printer");
  EXPECT_EQ(PrinterTypesText(types), "[{0 Esc/Pos} {1 Windows printer}]");
}

}  // namespace
}  // namespace uniprint
