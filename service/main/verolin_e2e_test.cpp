// The real program in service mode on loopback, against the fake cloud register over HTTPS and
// a TCP listener standing in for the network receipt printer.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/gofmt.h"
#include "testing/service_process/service_test.h"

namespace verolin {
namespace {

using nlohmann::json;
using Service = testkit::ServiceTest;

json Item(const std::string& name, double price, double quantity = 1) {
  return {{"name", name}, {"price", price}, {"quantity", quantity}, {"tax", 12}};
}

TEST_F(Service, WholeReceiptIsRegisteredAndPrinted) {
  json opened = Call("POST", "/ticket/open", {{"ticket_type", "sale"}});
  ASSERT_EQ(opened["code"], 200) << opened.dump();
  EXPECT_EQ(opened["data"]["document"], 1);
  EXPECT_EQ(Call("POST", "/ticket/addItem", Item("Хлеб", 150, 2))["code"], 200);
  EXPECT_EQ(Call("POST", "/ticket/addItem", Item("Молоко", 99.5))["code"], 200);
  json closed = Call("POST", "/ticket/close", {{"cash", 400}});
  ASSERT_EQ(closed["code"], 200) << closed.dump();
  std::string sign = closed["data"]["fiscal_sign"];
  EXPECT_FALSE(sign.empty());
  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_EQ(Documents()[0].kind, "ticket");
  // The receipt is gone: closing again is refused and registers nothing.
  EXPECT_EQ(Call("POST", "/ticket/close", {{"cash", 400}})["code"], 400);
  EXPECT_EQ(Documents().size(), 1u);
}

TEST_F(Service, ShiftReportAndClose) {
  Call("POST", "/ticket/open", {{"ticket_type", "sale"}});
  Call("POST", "/ticket/addItem", Item("Чай", 500));
  ASSERT_EQ(Call("POST", "/ticket/close", {{"card", 500}})["code"], 200);
  json report = Call("GET", "/shift/report/x");
  EXPECT_EQ(report["code"], 200) << report.dump();
  json closed = Call("GET", "/shift/close");
  EXPECT_EQ(closed["code"], 200) << closed.dump();
  EXPECT_FALSE(cloud_->FindRegister(1)->shift_open);
}

TEST_F(Service, CashInAndOut) {
  EXPECT_EQ(Call("POST", "/cashInOut", {{"cash", 100}})["code"], 200);
  EXPECT_EQ(Call("POST", "/cashInOut", {{"cash", -50.5}})["code"], 200);
  EXPECT_EQ(Call("POST", "/cashInOut", {{"cash", 0}})["error"], "ошибочное значение: 0");
  auto docs = Documents();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].kind, "cash");
  EXPECT_EQ(docs[1].kind, "cash");
}

TEST_F(Service, RefusedReceiptStaysOpen) {
  Call("POST", "/ticket/open", {{"ticket_type", "sale"}});
  Call("POST", "/ticket/addItem", Item("Сыр", 300));
  EXPECT_EQ(Call("POST", "/ticket/close", {{"cash", 10}})["code"], 400);
  cloud_->AddFault(fake_cloud::Route::kTicket,
                   fake_cloud::Fault::Reply(400, R"({"code":"SHIFT_EXPIRED","message":"shift expired"})"));
  json refused = Call("POST", "/ticket/close", {{"cash", 300}});
  EXPECT_EQ(refused["code"], 400) << refused.dump();
  EXPECT_TRUE(Documents().empty());
  json last = Call("GET", "/lastError");
  EXPECT_EQ(last["data"], refused["error"]);
  EXPECT_EQ(Call("POST", "/ticket/close", {{"cash", 300}})["code"], 200);
  EXPECT_EQ(Documents().size(), 1u);
}

TEST_F(Service, UnreachableCloudGivesAClearErrorAndKeepsTheReceipt) {
  Call("POST", "/ticket/open", {{"ticket_type", "sale"}});
  Call("POST", "/ticket/addItem", Item("Кофе", 700));
  Reconfigure(Sprintf("https://127.0.0.1:%d/partner/api", testkit::FreeLoopbackPort()));  // nobody listens there
  json status = WaitForStatus(400);
  EXPECT_EQ(status["code"], 400);
  EXPECT_EQ(status["error"].get<std::string>().rfind("{DRV}", 0), 0u) << status.dump();
  json failed = Call("POST", "/ticket/close", {{"cash", 700}});
  EXPECT_EQ(failed["code"], 400);
  EXPECT_EQ(failed["error"].get<std::string>().rfind("{DRV}", 0), 0u) << failed.dump();

  Reconfigure(cloud_->BaseUrl());  // the cloud is back
  EXPECT_EQ(WaitForStatus(200)["code"], 200);
  json closed = Call("POST", "/ticket/close", {{"cash", 700}});
  EXPECT_EQ(closed["code"], 200) << closed.dump();
  EXPECT_EQ(Documents().size(), 1u);
}

}  // namespace
}  // namespace verolin
