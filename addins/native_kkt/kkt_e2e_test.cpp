// The KKT add-in against the real service and the fake cloud register.

#include <chrono>
#include <optional>
#include <string>

#include "testing/addin_e2e/addin_fixture.h"
#include "testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using addin_e2e::BoolOf;
using addin_e2e::IntOf;
using addin_e2e::Json;
using addin_e2e::MoneyText;
using addin_e2e::TextOf;
using addin_host::CallResult;

constexpr const char* kCheck = R"(<?xml version="1.0" encoding="UTF-8"?>
<CheckPackage>
  <Parameters PaymentType="1" CustomerEmail="buyer@example.kz"/>
  <Positions>
    <FiscalString Name="Хлеб" Tax="12" PriceWithDiscount="150" Quantity="2" DiscountSum="0" MeasurementUnit="796"/>
    <TextString Text="Thank you for the purchase"/>
    <FiscalString Name="Молоко" Tax="12" PriceWithDiscount="99.5" Quantity="1" DiscountSum="0"/>
  </Positions>
  <Payments Cash="300" ElectronicPayment="99.5" Credit="0" AdvancePayment="0"/>
</CheckPackage>)";

class KktE2eTest : public addin_e2e::AddinE2eTest {
 protected:
  KktE2eTest() : AddinE2eTest(TOLVENAKKT_PATH) {}

  CallResult ProcessCheck(const std::string& package) {
    return Call(u"ProcessCheck", {W("dev"), addin_host::Bool(platform::kHostFalse), W(package),
                                  addin_host::I4(-1), addin_host::I4(-1), W(""), W("")});
  }
  // OpenShift, CloseShift and GetCurrentStatus take five parameters.
  CallResult FiveParameterCall(std::u16string_view method) {
    return Call(method, {W("dev"), W(""), addin_host::Empty(), addin_host::I4(-1), addin_host::I4(-1)});
  }
  // The next print job that contains `text`, skipping the others; "" when none comes within
  // `wait` of the last job.
  std::string PrintJobWith(const std::string& text, std::chrono::milliseconds wait = 20s) {
    while (std::optional<std::string> job = stack.printer().WaitForJob(wait)) {
      if (job->find(text) != std::string::npos) return *job;
    }
    return "";
  }
};

TEST_F(KktE2eTest, WholeCheckPackageIsRegisteredAndItsNumbersHandedBack) {
  CallResult r = ProcessCheck(kCheck);
  ASSERT_TRUE(BoolOf(r.ret));

  Json cr = stack.Register();
  ASSERT_EQ(cr["documents"].size(), 1u) << cr.dump();
  const Json& doc = cr["documents"][0];
  EXPECT_EQ(doc["kind"], "ticket");
  const Json& body = doc["body"];
  EXPECT_EQ(body["operation"], "OPERATION_SELL");
  EXPECT_EQ(body["extensionOptions"]["customerEmail"], "buyer@example.kz");
  ASSERT_EQ(body["items"].size(), 2u);
  const Json& bread = body["items"][0]["commodity"];
  EXPECT_EQ(bread["name"], "Хлеб");
  EXPECT_EQ(MoneyText(bread["price"]), "150.00");
  EXPECT_EQ(bread["quantity"], 2000);
  EXPECT_EQ(MoneyText(bread["sum"]), "300.00");
  EXPECT_EQ(bread["taxes"][0]["percent"], 12000);
  EXPECT_EQ(body["items"][1]["commodity"]["name"], "Молоко");
  EXPECT_EQ(MoneyText(body["amounts"]["total"]), "399.50");
  std::vector<std::string> payments;
  for (const Json& p : body["payments"]) payments.push_back(p["type"].get<std::string>() + " " + MoneyText(p["sum"]));
  EXPECT_EQ(payments, (std::vector<std::string>{"PAYMENT_CARD 99.50", "PAYMENT_CASH 300.00"}));

  // The numbers the host gets are those the cloud gave the receipt.
  EXPECT_EQ(IntOf(r.params[3]), doc["number"].get<int>());
  EXPECT_EQ(IntOf(r.params[4]), doc["shiftNumber"].get<int>());
  EXPECT_EQ(IntOf(r.params[4]), cr["shiftNumber"].get<int>());
  EXPECT_EQ(TextOf(r.params[5]), doc["reply"]["ticketNumber"]);
  EXPECT_EQ(TextOf(r.params[6]), doc["reply"]["qrCode"]);

  // The text line went to the printer as it came, then the receipt.
  EXPECT_NE(PrintJobWith("Thank you for the purchase"), "");
  EXPECT_NE(PrintJobWith(doc["reply"]["ticketNumber"].get<std::string>()), "");
}

TEST_F(KktE2eTest, ShiftOpenStatusAndClose) {
  CallResult opened = FiveParameterCall(u"OpenShift");
  ASSERT_TRUE(BoolOf(opened.ret));
  ASSERT_TRUE(BoolOf(ProcessCheck(kCheck).ret));
  int shift = stack.Register()["shiftNumber"];

  CallResult status = FiveParameterCall(u"GetCurrentStatus");
  ASSERT_TRUE(BoolOf(status.ret));
  EXPECT_EQ(IntOf(status.params[1]), 1);      // receipts in the shift
  EXPECT_EQ(IntOf(status.params[2]), shift);
  EXPECT_EQ(IntOf(status.params[3]), 2);      // open

  CallResult closed = FiveParameterCall(u"CloseShift");
  ASSERT_TRUE(BoolOf(closed.ret));
  EXPECT_EQ(IntOf(closed.params[3]), shift);
  Json cr = stack.Register();
  EXPECT_FALSE(cr["shiftOpen"].get<bool>()) << cr.dump();
  bool close_call = false;
  for (const Json& call : stack.Requests()) {
    close_call |= call["method"] == "POST" &&
                  call["target"].get<std::string>().find("/shifts/" + std::to_string(shift) + "/close") != std::string::npos;
  }
  EXPECT_TRUE(close_call);

  status = FiveParameterCall(u"GetCurrentStatus");
  ASSERT_TRUE(BoolOf(status.ret));
  EXPECT_EQ(IntOf(status.params[3]), 1);  // closed
}

TEST_F(KktE2eTest, GetLastErrorAfterARefusal) {
  stack.AddFault({{"route", "tickets"}, {"status", 400},
                  {"body", R"({"code":"SHIFT_EXPIRED","message":"shift expired"})"}});
  CallResult r = ProcessCheck(kCheck);
  EXPECT_FALSE(BoolOf(r.ret));
  EXPECT_EQ(TextOf(r.params[5]), "");
  EXPECT_TRUE(stack.Register()["documents"].empty());

  // The service's last message is the cloud's refusal.
  CallResult last = Call(u"GetLastError", {addin_host::Empty()});
  EXPECT_EQ(IntOf(last.ret), 200);
  std::string description = TextOf(last.params[0]);
  EXPECT_NE(description.find("[SHIFT_EXPIRED]"), std::string::npos) << description;
  EXPECT_NE(description.find("shift expired"), std::string::npos) << description;

  // The fault is spent: the same package goes through now, once.
  CallResult again = ProcessCheck(kCheck);
  EXPECT_TRUE(BoolOf(again.ret));
  EXPECT_EQ(stack.Register()["documents"].size(), 1u);
}

TEST_F(KktE2eTest, TextDocumentIsPrintedAndEveryChildClosed) {
  verolin::testing::TempDir logs;
  ASSERT_TRUE(BoolOf(Call(u"SetParameter", {W("LogIsEnabled"), W("true")}).ret));
  ASSERT_TRUE(BoolOf(Call(u"SetParameter", {W("LogPath"), W(logs.path())}).ret));
  const char* doc = R"(<Document>
  <Positions><TextString Text="First text line"/><TextString Text="Second text line"/></Positions>
  <Positions><TextString Text="Third text line"/></Positions>
</Document>)";
  EXPECT_TRUE(BoolOf(Call(u"PrintTextDocument", {W("dev"), W(doc)}).ret));
  std::string printed;
  while (printed.find("Third text line") == std::string::npos) {
    std::optional<std::string> job = stack.printer().WaitForJob(20s);
    if (!job) break;
    printed += *job;
  }
  for (const char* line : {"First text line", "Second text line", "Third text line"}) {
    EXPECT_NE(printed.find(line), std::string::npos) << line << " in " << printed;
  }
  EXPECT_TRUE(stack.Register()["documents"].empty());

  // Each child's empty close reached the service, which refused it; the add-in logged the
  // refusal and still reported the printed document as done.
  const std::string refusal = "|     error: закрыть чек зес оплаты нельзя\r";
  std::string log = verolin::testing::ReadFile(logs / "TolvenaKZKKT.log");
  size_t closes = 0;
  for (size_t at = log.find(refusal); at != std::string::npos; at = log.find(refusal, at + 1)) ++closes;
  EXPECT_EQ(closes, 2u) << log;
  EXPECT_TRUE(log.ends_with("| }\r")) << log;
  CallResult last = Call(u"GetLastError", {addin_host::Empty()});
  EXPECT_NE(TextOf(last.params[0]).find("закрыть чек зес оплаты нельзя"), std::string::npos);
}

}  // namespace

// The cloud loses the answer to the receipt's close (after registering it, or before serving the
// call, on the kept connection and on the new one), and 1C runs ProcessCheck again with the same
// package: the sale ends registered once and printed once, the second run tells that it was
// registered when it was, and the next sale goes through.
TEST_F(KktE2eTest, ProcessCheckRunTwiceAfterALostAnswerRegistersTheSaleOnce) {
  size_t documents = 0;
  for (const addin_e2e::LostCloseAnswer& c : addin_e2e::kLostCloseAnswers) {
    SCOPED_TRACE(c.fault_kind);
    stack.AddFault({{"route", "tickets"}, {"kind", c.fault_kind}, {"times", 2}});
    EXPECT_FALSE(BoolOf(ProcessCheck(kCheck).ret));
    CallResult again = ProcessCheck(kCheck);
    EXPECT_EQ(BoolOf(again.ret), !c.registered);
    if (c.registered) {
      std::string told = TextOf(Call(u"GetLastError", {addin_host::Empty()}).params[0]);
      EXPECT_NE(told.find(addin_e2e::kToldRegistered), std::string::npos)
          << told;
    }
    Json cr = stack.Register();
    ASSERT_EQ(cr["documents"].size(), documents + 1) << cr.dump();
    const std::string fiscal_sign = cr["documents"].back()["reply"]["ticketNumber"];
    EXPECT_NE(PrintJobWith(fiscal_sign), "");
    EXPECT_EQ(PrintJobWith(fiscal_sign, 1s), "") << "printed once";

    ASSERT_TRUE(BoolOf(ProcessCheck(kCheck).ret)) << "the next sale";
    documents += 2;
    EXPECT_EQ(stack.Register()["documents"].size(), documents);
  }
}
