// The fiscal-registrar add-in against the real service and the fake cloud register.

#include <chrono>

#include "testing/addin_e2e/addin_fixture.h"

namespace {

using namespace std::chrono_literals;
using addin_e2e::BoolOf;
using addin_e2e::IntOf;
using addin_e2e::Json;
using addin_e2e::MoneyText;
using addin_host::CallResult;
using addin_host::I4;
using addin_host::R8;
using platform::T1CVariant;

class FiscalRegistrarE2eTest : public addin_e2e::AddinE2eTest {
 protected:
  FiscalRegistrarE2eTest() : AddinE2eTest(TOLVENAAPI_PATH) {}

  T1CVariant True() { return addin_host::Bool(platform::kHostTrue); }
  T1CVariant False() { return addin_host::Bool(platform::kHostFalse); }

  CallResult OpenCheck() {
    return Call(u"OpenCheck", {W("dev"), True(), False(), False(), I4(-1), I4(-1), W(""),
                               W("buyer@example.kz"), W("")});
  }
  // One item line: `amount` below price x quantity is a discount, above it a markup.
  bool Item(const std::string& name, double quantity, double price, double amount) {
    return BoolOf(Call(u"PrintFiscalString", {W("dev"), W(name), R8(quantity), R8(price), R8(amount),
                                              I4(0), R8(12), W(""), W("796"), W(""), W(""), W("")})
                      .ret);
  }
  bool CloseCheck(double cash, double card) {
    return BoolOf(Call(u"CloseCheck", {W("dev"), R8(cash), R8(card), R8(0), R8(0)}).ret);
  }
  bool DeviceCall(std::u16string_view method) { return BoolOf(Call(method, {W("dev")}).ret); }

  // A sale of two lines, one with a discount and one with a markup; its total is 235.
  void SellTwoLines() {
    ASSERT_TRUE(BoolOf(OpenCheck().ret));
    ASSERT_TRUE(Item("Хлеб", 2, 100, 180));
    ASSERT_TRUE(Item("Молоко", 1, 50, 55));
    ASSERT_TRUE(CloseCheck(200, 35));
  }

  // The next print job that contains `text`, skipping the others; "" when none comes within
  // `wait` of the last job.
  std::string PrintJobWith(const std::string& text, std::chrono::milliseconds wait = 20s) {
    while (std::optional<std::string> job = stack.printer().WaitForJob(wait)) {
      if (job->find(text) != std::string::npos) return *job;
    }
    return "";
  }

  // The partner-API calls the cloud received, as "METHOD target".
  std::vector<std::string> CloudCalls() {
    std::vector<std::string> out;
    for (const Json& call : stack.Requests()) {
      out.push_back(call["method"].get<std::string>() + " " + call["target"].get<std::string>());
    }
    return out;
  }
  bool CloudCalled(const std::string& method_and_target_part) {
    for (const std::string& call : CloudCalls()) {
      if (call.find(method_and_target_part) != std::string::npos) return true;
    }
    return false;
  }
};

// Items as "<type> <name> <sum>", with the discount and markup positions.
std::vector<std::string> Positions(const Json& body) {
  std::vector<std::string> out;
  for (const Json& item : body["items"]) {
    std::string type = item["type"];
    if (item.contains("commodity")) {
      out.push_back(type + " " + item["commodity"]["name"].get<std::string>() + " " +
                    MoneyText(item["commodity"]["sum"]));
    } else if (item.contains("discount")) {
      out.push_back(type + " " + MoneyText(item["discount"]["sum"]));
    } else if (item.contains("markup")) {
      out.push_back(type + " " + MoneyText(item["markup"]["sum"]));
    } else {
      out.push_back(type);
    }
  }
  return out;
}

TEST_F(FiscalRegistrarE2eTest, ReceiptWithDiscountMarkupTextAndBarcode) {
  CallResult opened = OpenCheck();
  ASSERT_TRUE(BoolOf(opened.ret));
  ASSERT_TRUE(Item("Хлеб", 2, 100, 180));
  ASSERT_TRUE(BoolOf(Call(u"PrintNonFiscalString", {W("dev"), W("Have a nice day")}).ret));
  ASSERT_TRUE(Item("Молоко", 1, 50, 55));
  ASSERT_TRUE(BoolOf(Call(u"PrintBarCode", {W("dev"), W("EAN13"), W("4006381333931")}).ret));
  ASSERT_TRUE(CloseCheck(200, 35));

  Json cr = stack.Register();
  ASSERT_EQ(cr["documents"].size(), 1u) << cr.dump();
  const Json& doc = cr["documents"][0];
  EXPECT_EQ(IntOf(opened.params[4]), doc["number"].get<int>());
  EXPECT_EQ(IntOf(opened.params[5]), doc["shiftNumber"].get<int>());
  const Json& body = doc["body"];
  EXPECT_EQ(body["operation"], "OPERATION_SELL");
  EXPECT_EQ(body["extensionOptions"]["customerEmail"], "buyer@example.kz");
  EXPECT_EQ(Positions(body), (std::vector<std::string>{
                                 "ITEM_TYPE_COMMODITY Хлеб 200.00", "ITEM_TYPE_DISCOUNT 20.00",
                                 "ITEM_TYPE_COMMODITY Молоко 50.00", "ITEM_TYPE_MARKUP 5.00"}));
  EXPECT_EQ(MoneyText(body["amounts"]["total"]), "235.00");
  std::vector<std::string> payments;
  for (const Json& p : body["payments"]) payments.push_back(p["type"].get<std::string>() + " " + MoneyText(p["sum"]));
  EXPECT_EQ(payments, (std::vector<std::string>{"PAYMENT_CARD 35.00", "PAYMENT_CASH 200.00"}));

  // The text line and the barcode were printed as they came, then the receipt.
  EXPECT_NE(PrintJobWith("Have a nice day"), "");
  EXPECT_NE(PrintJobWith("4006381333931"), "");
  EXPECT_NE(PrintJobWith(doc["reply"]["ticketNumber"].get<std::string>()), "");
}

TEST_F(FiscalRegistrarE2eTest, XAndZReports) {
  SellTwoLines();
  int shift = stack.Register()["shiftNumber"];
  ASSERT_TRUE(DeviceCall(u"PrintXReport"));
  EXPECT_TRUE(CloudCalled("GET /partner/api/crs/1/shifts/" + std::to_string(shift)));
  EXPECT_TRUE(stack.Register()["shiftOpen"].get<bool>());

  ASSERT_TRUE(DeviceCall(u"PrintZReport"));
  EXPECT_TRUE(CloudCalled("POST /partner/api/crs/1/shifts/" + std::to_string(shift) + "/close"));
  EXPECT_FALSE(stack.Register()["shiftOpen"].get<bool>());
  // A second Z report has no open shift to close.
  EXPECT_FALSE(DeviceCall(u"PrintZReport"));
}

TEST_F(FiscalRegistrarE2eTest, CashInAndOut) {
  ASSERT_TRUE(BoolOf(Call(u"CashInOutcome", {W("dev"), R8(1500.5)}).ret));
  ASSERT_TRUE(BoolOf(Call(u"CashInOutcome", {W("dev"), R8(-200)}).ret));
  Json docs = stack.Register()["documents"];
  ASSERT_EQ(docs.size(), 2u) << docs.dump();
  std::vector<std::string> placements;
  for (const Json& d : docs) {
    EXPECT_EQ(d["kind"], "cash");
    placements.push_back(d["body"]["operation"].get<std::string>() + " " + MoneyText(d["body"]["sum"]));
  }
  EXPECT_EQ(placements, (std::vector<std::string>{"MONEY_PLACEMENT_DEPOSIT 1500.50",
                                                  "MONEY_PLACEMENT_WITHDRAWAL 200.00"}));
  // A zero amount is refused by the service and registers nothing.
  EXPECT_FALSE(BoolOf(Call(u"CashInOutcome", {W("dev"), R8(0)}).ret));
  EXPECT_EQ(stack.Register()["documents"].size(), 2u);
}

TEST_F(FiscalRegistrarE2eTest, ReprintOfTheLastReceipt) {
  SellTwoLines();
  Json doc = stack.Register()["documents"][0];
  std::string ticket = doc["reply"]["ticketNumber"];
  ASSERT_NE(PrintJobWith(ticket), "");

  ASSERT_TRUE(DeviceCall(u"PrintDublicateCheck"));
  EXPECT_TRUE(CloudCalled("POST /partner/api/crs/1/tickets/" + std::to_string(doc["number"].get<int>())));
  EXPECT_NE(PrintJobWith(ticket), "");
  EXPECT_EQ(stack.Register()["documents"].size(), 1u);  // a copy registers nothing
}

}  // namespace

// The cloud loses the answer to the receipt's close (after registering it, or before serving the
// call, on the kept connection and on the new one), and 1C runs the receipt's methods again: the
// sale ends registered once and printed once, the second opening tells that it was registered
// when it was, and the next sale goes through.
TEST_F(FiscalRegistrarE2eTest, ReceiptMethodsRunTwiceAfterALostAnswerRegisterTheSaleOnce) {
  size_t documents = 0;
  for (const addin_e2e::LostCloseAnswer& c : addin_e2e::kLostCloseAnswers) {
    SCOPED_TRACE(c.fault_kind);
    ASSERT_TRUE(BoolOf(OpenCheck().ret));
    ASSERT_TRUE(Item("Хлеб", 2, 100, 180));
    stack.AddFault({{"route", "tickets"}, {"kind", c.fault_kind}, {"times", 2}});
    EXPECT_FALSE(CloseCheck(180, 0));

    const bool opened = BoolOf(OpenCheck().ret);
    EXPECT_EQ(opened, !c.registered);
    if (c.registered) {
      std::string told = addin_e2e::TextOf(Call(u"GetLastError", {addin_host::Empty()}).params[0]);
      EXPECT_NE(told.find(addin_e2e::kToldRegistered), std::string::npos)
          << told;
    } else {
      ASSERT_TRUE(Item("Хлеб", 2, 100, 180));
      ASSERT_TRUE(CloseCheck(180, 0));
    }
    Json cr = stack.Register();
    ASSERT_EQ(cr["documents"].size(), documents + 1) << cr.dump();
    const std::string fiscal_sign = cr["documents"].back()["reply"]["ticketNumber"];
    EXPECT_NE(PrintJobWith(fiscal_sign), "");
    EXPECT_EQ(PrintJobWith(fiscal_sign, 1s), "") << "printed once";

    ASSERT_NO_FATAL_FAILURE(SellTwoLines()) << "the next sale";
    documents += 2;
    EXPECT_EQ(stack.Register()["documents"].size(), documents);
  }
}
