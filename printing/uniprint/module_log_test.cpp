/*
 * Checks the debug log a print job leaves. The test sends the logger to a file in a temporary
 * directory, runs two jobs against a fake spooler (an ESC/POS queue, then a plain-text queue), and
 * shuts the logger down. It then compares the message part of each log line with the full expected
 * sequence. The sequence shows which module calls write a line for which printer kind.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "logging/applog.h"
#include "platform/spooler/fake_spooler.h"
#include "printing/uniprint/module.h"
#include "printing/uniprint/test_support.h"
#include "testing/temp_dir.h"

namespace uniprint {
namespace {

// The messages of the debug lines a job wrote (the text after the last tab).
std::vector<std::string> LoggedMessages(const std::string& log) {
  std::vector<std::string> messages;
  std::istringstream in(log);
  // A line with no tab makes rfind return npos, and npos + 1 wraps to 0, so the whole line is kept
  // as the message.
  for (std::string line; std::getline(in, line);) messages.push_back(line.substr(line.rfind('\t') + 1));
  return messages;
}

TEST(ModuleLog, EachPrinterCallWritesOneDebugLine) {
  verolin::testing::TempDir dir;
  verolin::logging::LogConfig config = verolin::logging::NewConfig();
  config.filename = dir / "verolin.log";
  config.console = false;
  ASSERT_TRUE(verolin::logging::NewLoggerWithConfig(config).ok());
  platform::FakeSpooler spooler;
  spooler.AddPrinter("POS");
  UseSpooler(&spooler);

  ASSERT_TRUE(NewPrinter(QueueSettings(0, "POS")).ok());
  ASSERT_TRUE(PrintExtendet(0, 0, "Итого").ok());
  ASSERT_TRUE(PrintQR("qr-data", true).ok());
  ASSERT_TRUE(PrintQR("qr-native", false).ok());
  ASSERT_TRUE(PrintBarcode("ean8", "1234567").ok());
  // 300 does not fit in a uint8_t, so the cast keeps 300 - 256 = 44. The expected log line shows
  // t2: 44.
  ASSERT_TRUE(OpenCashDrawer(1, 10, static_cast<uint8_t>(300)).ok());
  ASSERT_TRUE(Done(true).ok());
  // The plain-text kind logs QR codes but neither barcodes nor drawer pulses.
  ASSERT_TRUE(NewPrinter(QueueSettings(4, "POS")).ok());
  ASSERT_TRUE(PrintBarcode("ean8", "1234567").ok());
  ASSERT_TRUE(OpenCashDrawer(0, 1, 2).ok());
  ASSERT_TRUE(PrintQR("plain", true).ok());
  ASSERT_TRUE(Done(false).ok());
  verolin::logging::Shutdown();
  UseSpooler(nullptr);

  // In the second job (type 4) the barcode and drawer calls leave no line, while its Open, QR and
  // Close calls do.
  EXPECT_EQ(LoggedMessages(verolin::testing::ReadFile(dir / "verolin.log")),
            (std::vector<std::string>{
                "{PRN} Open prn.type 0",
                "{PRN} Write Text: Итого",
                "{PRN} Write qr: qr-data",
                "{PRN} Write qr: qr-native",
                "{PRN} Write barcode: type: ean8, data: 1234567",
                "{PRN} Open cash drawer: till: 1, t1: 10, t2: 44",
                "{PRN} Close Cut: true",
                "{PRN} Open prn.type 4",
                "{PRN} Write qr: plain",
                "{PRN} Close Cut: false",
            }));
}

}  // namespace
}  // namespace uniprint
