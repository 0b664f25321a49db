// How the two ESC/POS kinds end a job, whatever came last: the network kind sends the style
// prefix for left and normal size before its closing line feed, the queue kind a bare line feed;
// both then cut when asked.

#include <gtest/gtest.h>

#include <functional>

#include "platform/spooler/fake_spooler.h"
#include "printing/uniprint/prn_esc.h"
#include "printing/uniprint/prn_win_esc.h"
#include "printing/uniprint/test_support.h"
#include "testing/printer_sink/printer_sink.h"

namespace uniprint {
namespace {
using verolin::Error;

// The printer's own QR command for "ab", module size 5.
std::string NativeQr(const char* level) {
  return FromHex(std::string("1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 05 1D 28 6B 03 00 31 45 ") +
                 level + " 1D 28 6B 05 00 31 50 30 61 62 1D 28 6B 03 00 31 51 30");
}

// The bytes of a job on each kind: open, `last`, close.
std::string NetJob(const std::function<Error(PrinterI&)>& last, bool cut) {
  verolin::testkit::PrinterSink sink;
  PrnEsc printer;
  EXPECT_TRUE(printer.Open(NetSettings(sink.Address())).ok());
  EXPECT_TRUE(last(printer).ok());
  EXPECT_TRUE(printer.Close(cut).ok());
  return sink.WaitForJob(std::chrono::seconds(10)).value_or("no job");
}

std::string QueueJob(const std::function<Error(PrinterI&)>& last, bool cut) {
  platform::FakeSpooler spooler;
  spooler.AddPrinter("POS");
  PrnWinEsc printer(spooler);
  EXPECT_TRUE(printer.Open(QueueSettings(0, "POS")).ok());
  EXPECT_TRUE(last(printer).ok());
  EXPECT_TRUE(printer.Close(cut).ok());
  auto documents = spooler.Documents("POS");
  return documents.empty() ? "no document" : documents.back();
}

TEST(EscClose, TheClosingLineIsLeftAlignedWhateverCameLast) {
  const std::string ean8 = FromHex("1D 68 36 1D 6B 03 31 32 33 34 35 36 37 00");
  struct Case {
    const char* last_item;
    std::function<Error(PrinterI&)> print;
    std::string net, queue;  // the item's bytes on each kind
  };
  const Case cases[] = {
      {"double-height centred text", [](PrinterI& p) { return p.Write(1, 1, "x"); },
       Prefix(1, 1) + "x\n", Prefix(1, 1) + "x\n"},
      {"WriteQr", [](PrinterI& p) { return p.WriteQr(1, 5, "ab"); },
       QrRaster("ab"), Prefix(1, 0) + NativeQr("33")},
      {"WriteQrAsImg", [](PrinterI& p) { return p.WriteQrAsImg(1, 5, "ab"); },
       NativeQr("01"), QrRaster("ab")},
      {"barcode", [](PrinterI& p) { return p.WriteBarcode(1, "ean8", "1234567"); },
       ean8, Prefix(1, 0) + ean8},
  };
  const std::string open = FromHex("1B 74 06");
  for (const Case& c : cases) {
    for (bool cut : {false, true}) {
      SCOPED_TRACE(std::string(c.last_item) + (cut ? ", cut" : ", no cut"));
      const std::string cut_bytes = cut ? FromHex("1D 56 41 30") : "";
      EXPECT_EQ(ToHex(NetJob(c.print, cut)), ToHex(open + c.net + Prefix(0, 0) + "\n" + cut_bytes));
      EXPECT_EQ(ToHex(QueueJob(c.print, cut)), ToHex(open + c.queue + "\n" + cut_bytes));
    }
  }
}

}  // namespace
}  // namespace uniprint
