// Receipt, text-document and correction packages, through the test host.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "addins/native_kkt/kkt_test_support.h"

namespace kkt_test {
namespace {

// Drives whole packages through ProcessCheck, PrintTextDocument and ProcessCorrectionCheck. It
// checks the requests the REST fake recorded, their JSON bodies, the outputs written back and key
// log lines. ServiceAccepts makes every receipt route succeed. Single tests then override one
// route with a refusal, either for all later calls through Set or for one request through Queue.
// Check passes sentinel outputs so a test can tell which outputs the driver overwrote and which it
// left alone.
constexpr const char* kCheck = R"(<?xml version="1.0" encoding="UTF-8"?>
<CheckPackage>
  <Parameters PaymentType="1" CustomerEmail="a@b.kz"/>
  <Positions>
    <FiscalString Name="Хлеб" Tax="12" PriceWithDiscount="10.129" Quantity="1.23456" DiscountSum="0" MeasurementUnit="796"/>
    <TextString Text="Спасибо"/>
    <Barcode BarcodeType="QR" Barcode="https://x"/>
    <FiscalString Name="Соль" Tax="12.5" PriceWithDiscount="5" Quantity="2" DiscountSum="0"/>
  </Positions>
  <Payments Cash="10.129" ElectronicPayment="10" Credit="0" AdvancePayment="0"/>
</CheckPackage>)";

class KktPackageTest : public KktTest {
 protected:
  // The outputs start at -1, -1, "sign?" and "url?"; after the call, params[3] to params[6] hold
  // DocumentNumber, SessionNumber, FiscalSign and AddressSiteInspections.
  CallResult Check(const std::string& package) {
    return Call(u"ProcessCheck", {W("dev"), addin_host::Bool(platform::kHostFalse), W(package),
                                  addin_host::I4(-1), addin_host::I4(-1), W("sign?"), W("url?")});
  }
  // The open reply carries document 5 and the close reply document 6, both in shift 9, so a
  // DocumentNumber of 5 or 6 shows whether the receipt got as far as the close.
  void ServiceAccepts() {
    fake.Set("POST", "/api/v1/ticket/open", RestFake::Ok(R"({"document":5,"shift":9})"));
    fake.Set("POST", "/api/v1/ticket/addItem", RestFake::Ok("null"));
    fake.Set("POST", "/api/v1/printString", RestFake::Ok("null"));
    fake.Set("POST", "/api/v1/barcode", RestFake::Ok("null"));
    fake.Set("POST", "/api/v1/ticket/close",
             RestFake::Ok(R"({"document":6,"shift":9,"url":"https://ofd/t","fiscal_sign":"FS77"})"));
  }
};

TEST_F(KktPackageTest, AWholeReceiptInPackageOrder) {
  ServiceAccepts();
  CallResult r = Check(kCheck);
  EXPECT_TRUE(BoolOf(r.ret));
  // Requests follow package order, with one addItem per FiscalString and the Payments carried in
  // the close request, so the second item's addItem comes after the text line and the barcode.
  EXPECT_EQ(fake.Lines(), (std::vector<std::string>{
                              "POST /api/v1/ticket/open", "POST /api/v1/ticket/addItem",
                              "POST /api/v1/printString", "POST /api/v1/barcode",
                              "POST /api/v1/ticket/addItem", "POST /api/v1/ticket/close"}));
  auto q = fake.requests();
  EXPECT_EQ(q[0].body, "{\n  \"ticket_type\": \"sale\",\n  \"email\": \"a@b.kz\"\n}");
  // Each field has its own rounding: the price 10.129 goes to two places (10.13) and the quantity
  // 1.23456 to three (1.235); MeasurementUnit is sent as the string unit_code.
  EXPECT_EQ(q[1].body, "{\n  \"name\": \"Хлеб\",\n  \"tax\": 12,\n  \"price\": 10.13,\n  \"quantity\": 1.235,\n"
                       "  \"offer_sum\": 0,\n  \"unit_code\": \"796\"\n}");
  EXPECT_EQ(q[3].body, "{\n  \"type\": \"qr\",\n  \"data\": \"https://x\"\n}");
  // The second item's Tax of 12.5 is sent as tax 0.
  EXPECT_NE(q[4].body.find("\"tax\": 0"), std::string::npos);
  // The cash of 10.129 is sent unrounded, ElectronicPayment is sent as card, and AdvancePayment is
  // not sent.
  EXPECT_EQ(q[5].body, "{\n  \"cash\": 10.129,\n  \"card\": 10,\n  \"credit\": 0\n}");
  // Document 6 and shift 9 come from the close reply, replacing the open reply's document 5.
  EXPECT_EQ(IntOf(r.params[3]), 6);
  EXPECT_EQ(IntOf(r.params[4]), 9);
  EXPECT_EQ(TextOf(r.params[5]), "FS77");
  EXPECT_EQ(TextOf(r.params[6]), "https://ofd/t");
  std::vector<std::string> log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "      Text: Спасибо"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "      Barcode QR: https://x"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "    CheckNumber: 6, SessionNumber: 9"), log.end());
  EXPECT_EQ(log.back(), "}");
}

TEST_F(KktPackageTest, ARefusedItemStopsTheReceipt) {
  ServiceAccepts();
  fake.Set("POST", "/api/v1/ticket/addItem", RestFake::Refused("Неверная цена"));
  CallResult r = Check(kCheck);
  EXPECT_FALSE(BoolOf(r.ret));
  // Only ticket/open and the first addItem are sent; no close follows a refused item.
  EXPECT_EQ(fake.Lines().size(), 2u);
  // The outputs keep the open reply's document 5 and shift 9, and FiscalSign stays at its sentinel
  // because no close reply came.
  EXPECT_EQ(IntOf(r.params[3]), 5);
  EXPECT_EQ(IntOf(r.params[4]), 9);
  EXPECT_EQ(TextOf(r.params[5]), "sign?");
  std::vector<std::string> log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "    error: Неверная цена"), log.end());
}

TEST_F(KktPackageTest, ARefusedCloseAndANullLink) {
  ServiceAccepts();
  fake.Set("POST", "/api/v1/ticket/close", RestFake::Refused("Сумма оплаты меньше итога"));
  CallResult r = Check(kCheck);
  EXPECT_FALSE(BoolOf(r.ret));
  // A refused close still leaves the open reply's document 5 in DocumentNumber.
  EXPECT_EQ(IntOf(r.params[3]), 5);
  fake.Set("POST", "/api/v1/ticket/close",
           RestFake::Ok(R"({"document":6,"shift":9,"url":null,"fiscal_sign":"F"})"));
  r = Check(kCheck);
  EXPECT_TRUE(BoolOf(r.ret));
  // A null url leaves AddressSiteInspections at its sentinel even though the call succeeds.
  EXPECT_EQ(TextOf(r.params[6]), "url?");
}

TEST_F(KktPackageTest, PackagesThatCannotBeSentFailWithoutRequests) {
  ServiceAccepts();
  // Clearing the errors first means the count below holds only the errors these four packages add.
  s->connection.Clear();
  // The four packages are an empty text, an unclosed Parameters element, a DTD that defines an
  // entity, and a root with Parameters and an empty Positions.
  for (const char* bad : {"", "<CheckPackage><Parameters PaymentType=\"1\"></CheckPackage>",
                          "<!DOCTYPE R [<!ENTITY e \"x\">]><R><Positions><TextString Text=\"&e;\"/></Positions></R>",
                          "<R><Parameters PaymentType=\"1\"/><Positions/></R>"}) {
    EXPECT_FALSE(BoolOf(Check(bad).ret)) << bad;
  }
  EXPECT_TRUE(fake.Lines().empty());
  // Each failing package adds exactly one error, and the first one has code 1006.
  EXPECT_EQ(s->connection.errors().size(), 4u);
  EXPECT_EQ(s->connection.errors()[0].code, 1006);
  // An empty root sends nothing and succeeds.
  EXPECT_TRUE(BoolOf(Check("<CheckPackage/>").ret));
}

// The log line of a text line's request.
std::string TextLine(const std::string& text) {
  return "      TextString {\n  \"print_text\": \"" + text + "\"\n}";
}

// Each Positions child of a Document is its own nonFiscal ticket: an open, its lines, then a close
// with an empty body. A refusal fails the call, but that child's close is still sent and the next
// child still runs. A refused close on its own does not fail the call.
TEST_F(KktPackageTest, TextDocumentsCloseEveryChild) {
  ServiceAccepts();
  const std::string kOpen = "POST /api/v1/ticket/open", kPrint = "POST /api/v1/printString",
                    kBarcode = "POST /api/v1/barcode", kClose = "POST /api/v1/ticket/close";
  const std::string barcode_line = "      Barcode {\n  \"type\": \"ean13\",\n  \"data\": \"1\"\n}";
  const std::string two_lines =
      R"(<Document><Positions><TextString Text="a"/><TextString Text="b"/></Positions></Document>)";
  const std::string two_children =
      R"(<Document><Positions><Barcode BarcodeType="EAN13" Barcode="1"/></Positions>
                   <Positions><TextString Text="c"/></Positions></Document>)";
  struct Case {
    const char* what;
    std::string doc;
    std::vector<std::pair<std::string, std::string>> refused;  // route and error, once each
    std::vector<std::string> requests;
    bool result;
    std::vector<std::string> log;  // between the entry and the exit line
  } cases[] = {
      {"one child of two lines", two_lines, {}, {kOpen, kPrint, kPrint, kClose}, true,
       {TextLine("a"), TextLine("b")}},
      {"two children", two_children, {}, {kOpen, kBarcode, kClose, kOpen, kPrint, kClose}, true,
       {barcode_line, TextLine("c")}},
      {"a refused first open skips its lines, not its close", two_children,
       {{"/api/v1/ticket/open", "нет"}}, {kOpen, kClose, kOpen, kPrint, kClose}, false,
       {"    error: нет", TextLine("c")}},
      {"a refused line skips the rest of its child", two_lines,
       {{"/api/v1/printString", "нет бумаги"}}, {kOpen, kPrint, kClose}, false,
       {TextLine("a"), "    error: нет бумаги"}},
      // The service refuses a close without amounts: the printed document still succeeds.
      {"a refused close after printed lines", two_lines,
       {{"/api/v1/ticket/close", "закрыть чек зес оплаты нельзя"}},
       {kOpen, kPrint, kPrint, kClose}, true,
       {TextLine("a"), TextLine("b"), "    error: закрыть чек зес оплаты нельзя"}},
      {"no children", "<Document/>", {}, {}, true, {}},
  };
  for (const Case& c : cases) {
    // Clearing the recorded requests per case makes Lines and requests show only this case's
    // traffic.
    fake.ClearRequests();
    // Queue refuses just one request on the route, so in "two children" only the first open is
    // refused and the second child still prints.
    for (const auto& [route, error] : c.refused) fake.Queue("POST", route, RestFake::Refused(error));
    size_t from = Log().size();
    EXPECT_EQ(BoolOf(Call(u"PrintTextDocument", {W("d"), W(c.doc)}).ret), c.result) << c.what;
    EXPECT_EQ(fake.Lines(), c.requests) << c.what;
    for (const testkit::RecordedRequest& q : fake.requests()) {
      if (q.target == "/api/v1/ticket/open") {
        EXPECT_EQ(q.body, "{\n  \"ticket_type\": \"nonFiscal\"\n}") << c.what;
      } else if (q.target == "/api/v1/ticket/close") {
        EXPECT_EQ(q.body, "{}") << c.what;
      }
    }
    std::vector<std::string> log = LogSince(from);
    ASSERT_GE(log.size(), 2u) << c.what;
    // The entry line and the exit line are cut off, leaving only the child lines between them.
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end() - 1), c.log) << c.what;
    // The exit line is "Bad}" exactly when the call returned false.
    EXPECT_EQ(log.back(), c.result ? "}" : "Bad}") << c.what;
  }
}

TEST_F(KktPackageTest, ACorrectionSendsNothing) {
  EXPECT_TRUE(BoolOf(Call(u"ProcessCorrectionCheck",
                          {W("d"), W("<x/>"), addin_host::Empty(), addin_host::Empty(),
                           addin_host::Empty(), addin_host::Empty()}).ret));
  // No route is set in this test, so an empty request list shows the correction made no call at
  // all.
  EXPECT_TRUE(fake.Lines().empty());
}

}  // namespace
}  // namespace kkt_test
