// The real service printing registered documents under odd printer settings and replies: a line
// length from the file of any size, byte numbers beyond a byte set through the settings call,
// registered replies with a QR link the printer cannot print (empty or too long), barcode calls
// the printer refuses, and a printer that cannot be opened while print errors are not reported.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <sstream>

#include "common/gofmt.h"
#include "common/utf8.h"
#include "printing/escpos/test_bytes.h"
#include "testing/loopback_port.h"
#include "testing/pdf_fonts.h"
#include "testing/service_process/child_io.h"
#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

using namespace std::chrono_literals;

class PrinterFaults : public testkit::ServiceTest {
 protected:
  // What the test changes in the usual configuration.
  virtual void Adjust(testkit::LoopbackServiceConfig&) const {}
  testkit::LoopbackServiceConfig Config(const std::string& api_url) const override {
    testkit::LoopbackServiceConfig config = ServiceTest::Config(api_url);
    Adjust(config);
    return config;
  }

  // Opens a receipt of one item paid in cash; the close's reply.
  Json SellBread() {
    EXPECT_EQ(Call("POST", "/ticket/open", {{"ticket_type", "sale"}})["code"], 200);
    EXPECT_EQ(Call("POST", "/ticket/addItem", Item("Хлеб", 150))["code"], 200);
    return Call("POST", "/ticket/close", {{"cash", 200}});
  }

  std::string Log() const { return testing::ReadFile(dir_ / "ecrTolvenaDriver/verolin.log"); }
  // How many lines of the log hold both `level` (as "\terror\t") and `text`.
  size_t LogLines(const std::string& level, const std::string& text) const {
    size_t count = 0;
    std::istringstream in(Log());
    for (std::string line; std::getline(in, line);)
      count += line.find(level) != std::string::npos && line.find(text) != std::string::npos;
    return count;
  }
};

// Any line length the file holds prints the whole receipt, the reply comes, and no line is wider
// than the widest the formatting pads to.
class AnyLineLength : public PrinterFaults, public ::testing::WithParamInterface<int> {
 protected:
  void Adjust(testkit::LoopbackServiceConfig& config) const override {
    config.printer_yaml = "    linelength: " + std::to_string(GetParam()) + "\n";
  }
};

TEST_P(AnyLineLength, ReceiptPrintsAndTheReplyComes) {
  Json closed = SellBread();
  ASSERT_EQ(closed["code"], 200) << closed.dump();
  EXPECT_EQ(Documents().size(), 1u);
  testkit::EscPosPrint paper = testkit::ReadEscPos(NextPrintedJob());
  EXPECT_EQ(paper.error, "");
  EXPECT_EQ(paper.commands, (std::vector<std::string>{"code page 6", "image", "drawer 0", "cut"}));
  EXPECT_TRUE(paper.HasRow("Итого", "150.00"));
  size_t widest = 0;
  for (const std::string& line : paper.lines) widest = std::max(widest, CodePoints(line));
  EXPECT_LE(widest, 255u);
  // The settings call refuses the same value.
  Json refused = Call("POST", "/settings/printer", {{"Enable", true}, {"LineLength", GetParam()}});
  EXPECT_EQ(refused["error"], Sprintf("LineLength: %d is out of range 0..255", GetParam())) << refused.dump();
}

INSTANTIATE_TEST_SUITE_P(FromTheFile, AnyLineLength, ::testing::Values(INT_MIN, -1, 256, INT_MAX));

// The code page and the drawer numbers set through the settings call take any 32-bit value and
// reach the printer as their low bytes. Every job ends with a left-aligned closing line, also when
// the last thing printed was a centred code (the receipt's QR image, the barcode call's barcode).
TEST_F(PrinterFaults, ByteNumbersFromTheSettingsCallAndTheClosingLine) {
  using escpos::FromHex;
  using escpos::ToHex;
  Json printer = Call("GET", "/settings")["data"]["Printer"];
  printer["PrinterEscPos"]["CodePage"] = 300;
  printer["Drawer"]["Number"] = 300;
  printer["Drawer"]["Time1"] = 301;
  printer["Drawer"]["Time2"] = 302;
  Json saved = Call("POST", "/settings/printer", printer);
  ASSERT_EQ(saved["code"], 200) << saved.dump();
  const std::string left_line = FromHex("1B 45 30 1B 2D 00 1D 42 30 1B 56 30 1B 7B 30 1B 61 00 1D 21 00 0A");

  Json closed = SellBread();
  ASSERT_EQ(closed["code"], 200) << closed.dump();
  const std::string receipt = NextPrintedJob();
  EXPECT_EQ(ToHex(receipt.substr(0, 3)), "1B 74 2C");
  const std::string ending = FromHex("1B 70 2C 2D 2E") + left_line + FromHex("1D 56 41 30");
  ASSERT_GE(receipt.size(), ending.size());
  EXPECT_EQ(ToHex(receipt.substr(receipt.size() - ending.size())), ToHex(ending));
  EXPECT_EQ(testkit::ReadEscPos(receipt).commands,
            (std::vector<std::string>{"code page 44", "image", "drawer 44", "cut"}));

  Json barcode = Call("POST", "/barcode", {{"type", "ean13"}, {"data", "460123456789"}});
  ASSERT_EQ(barcode["code"], 200) << barcode.dump();
  const std::string job = NextPrintedJob();
  const std::string code = FromHex("1D 68 36 1D 6B 02") + "460123456789" + std::string(1, '\0');
  EXPECT_EQ(ToHex(job), ToHex(FromHex("1B 74 2C") + code + left_line));
}

// A barcode call the printer kind refuses sends nothing: no connection to the network printer,
// no job in the print queue, no paper fed for each refused call. The error names the type as
// sent, cut to 64 characters.
TEST_F(PrinterFaults, RefusedBarcodesSendNothing) {
  const std::string long_type(8 << 20, 't');
  const struct {
    std::string type;
    std::string data;
    std::string error;
  } refused[] = {
      {"bogus", "x", "unknown barcode type: bogus"},
      {"EAN13", "4601234567890", "unknown barcode type: EAN13"},
      {long_type, "x", "unknown barcode type: " + std::string(64, 't') + "…"},
      {"ean13", "abc", "code should have a length between 12 and 13"},
      {"ean13", "46012345678x", "code can only contain numerical characters"},
      {"ean8", "123456789", "code should have a length between 7 and 8"},
      {"code39", "", "code should have a length more 1"},
      {"code39", "abc", "code can only contain CODE39 characters: digits, A-Z, blank and - . $ / + %"},
      {"qr", "", "qr code: no data to encode"},
  };
  const std::string queue = dir_ / "spool/Receipts";
  std::filesystem::create_directories(queue);
  Json network = Call("GET", "/settings")["data"]["Printer"];
  Json queued = network;
  queued["WinPrint"]["Name"] = "Receipts";
  network["LocalConnect"] = false;
  queued["LocalConnect"] = true;
  for (const Json& printer : {network, queued}) {
    SCOPED_TRACE(printer["LocalConnect"] ? "print queue" : "network printer");
    ASSERT_EQ(Call("POST", "/settings/printer", printer)["code"], 200);
    const int connections = sink_.Connections();
    for (const auto& c : refused) {
      Json reply = Call("POST", "/barcode", {{"type", c.type}, {"data", c.data}});
      EXPECT_EQ(reply["code"], 400) << c.type.substr(0, 20) << " " << c.data;
      EXPECT_EQ(reply["error"], c.error) << c.type.substr(0, 20) << " " << c.data;
      EXPECT_EQ(Call("GET", "/lastError")["data"], c.error);
    }
    EXPECT_EQ(sink_.Connections(), connections);
    EXPECT_TRUE(FilesBelow(queue).empty());
    // A barcode the printer takes is printed, once.
    ASSERT_EQ(Call("POST", "/barcode", {{"type", "ean13"}, {"data", "460123456789"}})["code"], 200);
    if (printer["LocalConnect"]) {
      EXPECT_EQ(FilesBelow(queue).size(), 1u);
    } else {
      EXPECT_NE(NextPrintedJob().find("460123456789"), std::string::npos);
    }
  }
}

// QR links the printer cannot print: empty, and longer than a QR code of level M holds (about
// 2.9 KB, as a cloud's link could grow; the ESC/POS image and the PDF cell are both level M).
struct UnprintableLink {
  const char* name;
  std::string link;
  std::string why;  // the check's text: the barcode call's error and the log line's reason
};

const std::string kLongLink = "https://consumer.fake-ofd.test/?t=" + std::string(2900, 'a');

const UnprintableLink kUnprintableLinks[] = {
    {"Empty", "", "qr code: no data to encode"},
    {"TooLong", kLongLink,
     Sprintf("qr code: data too long to encode (%v bytes at error correction level M)", kLongLink.size())},
};

std::string LinkName(const ::testing::TestParamInfo<UnprintableLink>& info) { return info.param.name; }
void PrintTo(const UnprintableLink& link, std::ostream* out) { *out << link.name; }

// Registers a receipt, a reprint of it and a cash deposit, each reply carrying the link.
class UnprintableQrLink : public PrinterFaults, public ::testing::WithParamInterface<UnprintableLink> {
 protected:
  std::vector<Json> RegisterDocuments() {
    const fake_cloud::Json link{{"qrCode", GetParam().link}};
    for (auto route : {fake_cloud::Route::kTicket, fake_cloud::Route::kReprint, fake_cloud::Route::kCash})
      cloud_->AddFault(route, fake_cloud::Fault::Patch(link));
    return {SellBread(), Call("GET", "/ticket/repeat"), Call("POST", "/cashInOut", {{"cash", 5}})};
  }
  // The log's warn lines that say a document's QR code was left out, and why.
  size_t LeftOutWarnings() const { return LogLines("\twarn\t", "the QR code was left out of the document: " + GetParam().why); }
};

// Every document prints without the code: the rest of the footer, the drawer pulse and the cut
// as usual. The barcode call refuses the same data and opens no printer.
TEST_P(UnprintableQrLink, DocumentsPrintWithoutTheCode) {
  for (const Json& reply : RegisterDocuments()) {
    ASSERT_EQ(reply["code"], 200) << reply.dump();
    testkit::EscPosPrint paper = testkit::ReadEscPos(NextPrintedJob());
    EXPECT_EQ(paper.commands, (std::vector<std::string>{"code page 6", "drawer 0", "cut"}));
    EXPECT_TRUE(paper.HasLine("Для проверки чека отсканируйте QR-код"));
    EXPECT_TRUE(paper.HasLine("consumer.fake-ofd.test"));
  }
  EXPECT_EQ(LeftOutWarnings(), 3u) << Log();

  const int connections = sink_.Connections();
  Json refused = Call("POST", "/barcode", {{"type", "qr"}, {"data", GetParam().link}});
  EXPECT_EQ(refused["code"], 400);
  EXPECT_EQ(refused["error"], GetParam().why);
  EXPECT_EQ(sink_.Connections(), connections);  // no printer was opened
}

INSTANTIATE_TEST_SUITE_P(Links, UnprintableQrLink, ::testing::ValuesIn(kUnprintableLinks), LinkName);

// The same on the PDF kind: document.pdf is saved with the footer and handed to the viewer.
class PdfUnprintableQrLink : public UnprintableQrLink {
 protected:
  void SetUp() override {
    testing::InstallPdfFonts(Folder());
    testing::WriteFile(Folder() + "/sumatra.exe", "#!/bin/sh\necho \"$@\" > \"$0.args\"\n");
    ::chmod((Folder() + "/sumatra.exe").c_str(), 0755);
    UnprintableQrLink::SetUp();
  }
  void Adjust(testkit::LoopbackServiceConfig& config) const override {
    config.printer_type = 1;
    config.printer_yaml = "    pdf:\n        path: \"" + Folder() +
                          "\"\n    winprint:\n        name: Office\n        preview: false\n";
  }
  std::string Folder() const {
    std::filesystem::create_directories(dir_ / "pdf");
    return dir_ / "pdf";
  }
};

TEST_P(PdfUnprintableQrLink, DocumentStillSaved) {
  cloud_->AddFault(fake_cloud::Route::kTicket, fake_cloud::Fault::Patch(fake_cloud::Json{{"qrCode", GetParam().link}}));
  Json closed = SellBread();
  ASSERT_EQ(closed["code"], 200) << closed.dump();
  const std::string file = Folder() + "/document.pdf";
  ASSERT_TRUE(std::filesystem::exists(file)) << Log();
  auto text = testkit::RunToEnd({"/usr/bin/pdftotext", "-layout", file, "-"}, {}, dir_ / "pdftotext.out", 30s);
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_NE(text->find("Для проверки чека отсканируйте QR-код"), std::string::npos) << *text;
  EXPECT_NE(text->find("consumer.fake-ofd.test"), std::string::npos) << *text;
  EXPECT_EQ(LeftOutWarnings(), 1u) << Log();
}

INSTANTIATE_TEST_SUITE_P(Links, PdfUnprintableQrLink, ::testing::ValuesIn(kUnprintableLinks), LinkName);

// A network printer that cannot be opened: nobody listens at its address.
class RefusingPrinter : public PrinterFaults {
 protected:
  void Adjust(testkit::LoopbackServiceConfig& config) const override { config.printer_netcon = nobody_; }
  const testkit::LoopbackPort held_;  // held, so nobody listens there
  const std::string nobody_ = Sprintf("127.0.0.1:%d", held_.port());
  const std::string refused_ = "dial tcp " + nobody_ + ": connect: connection refused";
};

// With PrintErrors off a printer that cannot be opened drops the print, the fiscal operation
// succeeds, and the log says why nothing came out.
class UnreportedPrintErrors : public RefusingPrinter {
 protected:
  void Adjust(testkit::LoopbackServiceConfig& config) const override {
    RefusingPrinter::Adjust(config);
    config.print_errors = false;
  }
};

TEST_F(UnreportedPrintErrors, AreLoggedWithTheirText) {
  const std::string why = "the document was not printed (PrintErrors is off, the operation succeeds): " + refused_;
  Json closed = SellBread();
  EXPECT_EQ(closed["code"], 200) << closed.dump();
  Json report = Call("GET", "/shift/report/x");
  EXPECT_EQ(report["code"], 200) << report.dump();
  EXPECT_EQ(LogLines("\terror\t", why), 2u) << Log();
}

// With PrintErrors on (the fixture's setting) the failed print fails the call, and where the
// cloud had registered a document or closed the shift first, the text says so: a caller that
// takes the failure for "nothing happened" and tries again would sell the receipt twice.
class ReportedPrintErrors : public RefusingPrinter {
 protected:
  // The error of `reply`, which must be a 400, and the last error the service then reports.
  void ExpectFailure(const Json& reply, const std::string& error) {
    EXPECT_EQ(reply["code"], 400) << reply.dump();
    EXPECT_EQ(reply["error"], error);
    EXPECT_EQ(Call("GET", "/lastError")["data"], error);
  }
  // Switches the service to the fixture's printer sink, as a shop would through the settings.
  void UseWorkingPrinter() {
    Json printer = Call("GET", "/settings")["data"]["Printer"];
    printer["NetCon"] = sink_.Address();
    Json saved = Call("POST", "/settings/printer", printer);
    ASSERT_EQ(saved["code"], 200) << saved.dump();
  }
};

TEST_F(ReportedPrintErrors, TheReceiptIsRegisteredAndARepeatPrintsIt) {
  ExpectFailure(SellBread(), "чек зарегистрирован в Tolvena, но не напечатан: " + refused_);
  ASSERT_EQ(Documents().size(), 1u);
  ExpectFailure(Call("POST", "/ticket/close", {{"cash", 200}}), "необходимо открыть документ");
  EXPECT_EQ(Documents().size(), 1u);

  ASSERT_NO_FATAL_FAILURE(UseWorkingPrinter());
  Json repeated = Call("GET", "/ticket/repeat");
  ASSERT_EQ(repeated["code"], 200) << repeated.dump();
  testkit::EscPosPrint paper = testkit::ReadEscPos(NextPrintedJob());
  EXPECT_EQ(paper.error, "");
  EXPECT_TRUE(paper.HasRow("Итого", "150.00"));
  EXPECT_TRUE(paper.HasLine(Documents()[0].reply["ticketNumber"].get<std::string>()));
  EXPECT_EQ(paper.commands.back(), "cut");
  EXPECT_EQ(Documents().size(), 1u);
}

TEST_F(ReportedPrintErrors, EveryCallThatPrintsSaysWhatTheCloudDid) {
  struct Case {
    const char* method;
    const char* path;
    Json body;
    std::string error;
    size_t documents;  // at the cloud afterwards
  };
  const Case cases[] = {
      {"POST", "/cashInOut", {{"cash", 5}}, "кассовый документ зарегистрирован в Tolvena, но не напечатан: " + refused_, 1},
      // These two make the cloud do nothing: the print failure as it stands.
      {"GET", "/shift/report/x", nullptr, refused_, 1},
      {"GET", "/ticket/repeat", nullptr, refused_, 1},
      {"GET", "/shift/close", nullptr, "смена закрыта в Tolvena, но отчёт не напечатан: " + refused_, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ExpectFailure(Call(c.method, c.path, c.body), c.error);
    EXPECT_EQ(Documents().size(), c.documents);
  }
  EXPECT_FALSE(cloud_->FindRegister(1)->shift_open);
}

}  // namespace
}  // namespace verolin::system_test
