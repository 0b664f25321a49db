/*
 * Runs the network ESC/POS kind against a local TCP sink that records the bytes of each
 * connection. The tests check the full byte stream of a receipt with and without a cut, and the
 * errors of a refused connection and a malformed address. They also cover a peer that closes after
 * eight bytes and a peer that never reads, which must end in a send timeout.
 */
#include <gtest/gtest.h>

#include "printing/uniprint/module.h"
#include "printing/uniprint/prn_esc.h"
#include "printing/uniprint/test_support.h"
#include "testing/printer_sink/printer_sink.h"

namespace uniprint {
namespace {
using verolin::testkit::PrinterSink;
// Bounds each wait for the sink, so a lost job fails the test instead of hanging it.
constexpr auto kWait = std::chrono::seconds(10);

TEST(NetPrinter, ReceiptJob) {
  for (bool cut : {true, false}) {
    PrinterSink sink;
    ASSERT_TRUE(NewPrinter(NetSettings(sink.Address())).ok());
    ASSERT_TRUE(PrintExtendet(0, 1, "Чек").ok());
    ASSERT_TRUE(PrintExtendet(1, 0, "Спасибо").ok());
    // The network kind sends a raster image even when as_image is false.
    ASSERT_TRUE(PrintQR("centred", false).ok());  // an image even when not asked for one
    ASSERT_TRUE(PrintExtendet(0, 2, "ИТОГ").ok());
    ASSERT_TRUE(PrintQR("left", true).ok());
    ASSERT_TRUE(PrintBarcode("code39", "A-1").ok());
    ASSERT_TRUE(OpenCashDrawer(0, 10, 100).ok());
    ASSERT_TRUE(Done(cut).ok());
    auto job = sink.WaitForJob(kWait);
    ASSERT_TRUE(job.has_value());
    // The stream opens with the code page bytes, then each line's prefix and CP866 text. Size 2
    // appears as Prefix(0, 0x10). The barcode is 1D 68 36, then 1D 6B 04 with "A-1" and a NUL. The
    // drawer pulse is 1B 70 with till 0, t1 10 = 0x0A and t2 100 = 0x64. The cut bytes 1D 56 41 30
    // appear only when cut is true.
    std::string expected = FromHex("1B 74 06") +
                           Prefix(0, 1) + FromHex("97 A5 AA 0A") +
                           Prefix(1, 0) + FromHex("91 AF A0 E1 A8 A1 AE 0A") +
                           QrRaster("centred") +  // placed by the centring sent just before
                           Prefix(0, 0x10) + FromHex("88 92 8E 83 0A") +
                           QrRaster("left") +
                           FromHex("1D 68 36 1D 6B 04 41 2D 31 00") +
                           FromHex("1B 70 00 0A 64") +
                           // the closing line is left-aligned, though the barcode was centred
                           Prefix(0, 0) + "\n" + (cut ? FromHex("1D 56 41 30") : "");
    EXPECT_EQ(ToHex(*job), ToHex(expected)) << "cut " << cut;
  }
}

TEST(NetPrinter, ConnectionRefused) {
  PrinterSink sink({PrinterSink::Mode::kRefuse});
  verolin::Error err = NewPrinter(NetSettings(sink.Address()));
  EXPECT_EQ(err.text(), "dial tcp " + sink.Address() + ": connect: connection refused");
  EXPECT_EQ(CurrentPrinter(), nullptr);
  // With no printer open, later calls succeed and send nothing.
  EXPECT_TRUE(PrintExtendet(0, 0, "nothing").ok());
  EXPECT_TRUE(Done(true).ok());
}

TEST(NetPrinter, BadAddress) {
  EXPECT_EQ(NewPrinter(NetSettings("no-port")).text(), "dial tcp no-port: address is not host:port");
  EXPECT_EQ(CurrentPrinter(), nullptr);
}

TEST(NetPrinter, PeerClosesEarly) {
  PrinterSink sink({PrinterSink::Mode::kCloseEarly, 8});
  ASSERT_TRUE(NewPrinter(NetSettings(sink.Address())).ok());
  // The three code page bytes and the five drawer bytes make exactly the eight the sink reads
  // before closing.
  ASSERT_TRUE(OpenCashDrawer(0, 1, 2).ok());  // flushed: the sink reads these 8 bytes and closes
  auto job = sink.WaitForJob(kWait);
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(ToHex(*job), "1B 74 06 1B 70 00 01 02");
  // Later bytes meet a closed connection; the error comes back and the socket is released.
  verolin::Error err;
  // A closed peer is not reported at once. The writes are repeated, each flushed by a drawer
  // pulse, until one fails, for at most 200 rounds.
  for (int i = 0; i < 200 && err.ok(); ++i) {
    err = PrintExtendet(0, 0, std::string(4096, 'x'));
    if (err.ok()) err = OpenCashDrawer(0, 1, 2);
  }
  EXPECT_NE(err.text().find("write tcp " + sink.Address() + ": "), std::string::npos) << err.text();
  // Close reports the failure of the broken connection, and the module keeps no printer
  // afterwards.
  EXPECT_FALSE(Done(true).ok());
  EXPECT_EQ(CurrentPrinter(), nullptr);
}

TEST(NetPrinter, StalledPrinterTimesOut) {
  PrinterSink sink({PrinterSink::Mode::kStall});
  // A 300 ms send timeout keeps the stall short. Connecting still gets 2000 ms.
  PrnEsc printer(NetTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(300)});
  ASSERT_TRUE(printer.Open(NetSettings(sink.Address())).ok());
  auto start = std::chrono::steady_clock::now();
  // 32 << 20 is 33,554,432 bytes, more than a stalled peer can take in. The timeout may show in
  // Write or in the final flush of Close.
  verolin::Error err = printer.Write(0, 0, std::string(32 << 20, 'x'));
  if (err.ok()) err = printer.Close(false);
  EXPECT_EQ(err.text(), "write tcp " + sink.Address() + ": i/o timeout");
  // Converting 32 MiB is slow under the sanitizers on a loaded machine; a hang would never end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(90));
}

}  // namespace
}  // namespace uniprint
