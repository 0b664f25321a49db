// The real program in service mode on loopback, against the fake cloud register over HTTPS and
// a TCP listener standing in for the network receipt printer.

#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "common/gofmt.h"
#include "testing/loopback_port.h"
#include "testing/service_process/service_test.h"
#include "testing/temp_dir.h"

namespace verolin {
namespace {

using nlohmann::json;
using Service = testkit::ServiceTest;

// The printed lines and commands, for failure messages.
std::string Dump(const testkit::EscPosPrint& paper) {
  // Prints the lines first, each behind a bar, then all the commands in brackets on one line.
  std::string out;
  for (const auto& line : paper.lines) out += "| " + line + "\n";
  for (const auto& command : paper.commands) out += "[" + command + "] ";
  return out;
}

// Tax is fixed at 12, and quantity defaults to 1.
json Item(const std::string& name, double price, double quantity = 1) {
  return {{"name", name}, {"price", price}, {"quantity", quantity}, {"tax", 12}};
}

// Opens a sale, adds two items and pays 400 cash, then checks the registered document and the
// printed paper.
TEST_F(Service, WholeReceiptIsRegisteredAndPrinted) {
  json opened = Call("POST", "/ticket/open", {{"ticket_type", "sale"}});
  ASSERT_EQ(opened["code"], 200) << opened.dump();
  // The first receipt of a fresh service is document 1.
  EXPECT_EQ(opened["data"]["document"], 1);
  EXPECT_EQ(Call("POST", "/ticket/addItem", Item("Хлеб", 150, 2))["code"], 200);
  EXPECT_EQ(Call("POST", "/ticket/addItem", Item("Молоко", 99.5))["code"], 200);
  json closed = Call("POST", "/ticket/close", {{"cash", 400}});
  ASSERT_EQ(closed["code"], 200) << closed.dump();
  std::string sign = closed["data"]["fiscal_sign"];
  EXPECT_FALSE(sign.empty());
  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_EQ(Documents()[0].kind, "ticket");

  // On paper: the code page first, the text in code page 866, the fiscal sign, then the drawer
  // pulse and last the cut.
  std::string bytes = NextPrintedJob();
  // The job begins with ESC t, the command that selects the code page.
  EXPECT_EQ(bytes.substr(0, 2), "\x1b\x74");
  testkit::EscPosPrint paper = testkit::ReadEscPos(bytes);
  EXPECT_EQ(paper.error, "");
  EXPECT_EQ(paper.commands, (std::vector<std::string>{"code page 6", "image", "drawer 0", "cut"}))
      << Dump(paper);
  for (const char* line : {"Продажа", "1. Хлеб", "2. Молоко", "ЗНМ:600400300200"}) {
    EXPECT_TRUE(paper.HasLine(line)) << line << "\n" << Dump(paper);
  }
  EXPECT_TRUE(paper.HasLine("Фискальный признак: " + sign)) << Dump(paper);
  // 2 × 150 = 300 for the row, 300 + 99.50 = 399.50 total, and 400 − 399.50 = 0.50 change.
  EXPECT_TRUE(paper.HasRow("2.000 шт x 150.00", "300.00")) << Dump(paper);
  EXPECT_TRUE(paper.HasRow("Итого", "399.50")) << Dump(paper);
  EXPECT_TRUE(paper.HasRow("Сдача", "0.50")) << Dump(paper);
  // The receipt is gone: closing again is refused and registers nothing.
  EXPECT_EQ(Call("POST", "/ticket/close", {{"cash", 400}})["code"], 400);
  EXPECT_EQ(Documents().size(), 1u);
}

TEST_F(Service, ShiftReportAndClose) {
  Call("POST", "/ticket/open", {{"ticket_type", "sale"}});
  Call("POST", "/ticket/addItem", Item("Чай", 500));
  ASSERT_EQ(Call("POST", "/ticket/close", {{"card", 500}})["code"], 200);
  NextPrintedJob();  // the receipt
  // Each report prints as its own job, and the jobs are read in the order the calls made them.
  json report = Call("GET", "/shift/report/x");
  EXPECT_EQ(report["code"], 200) << report.dump();
  testkit::EscPosPrint x = testkit::ReadEscPos(NextPrintedJob());
  json closed = Call("GET", "/shift/close");
  EXPECT_EQ(closed["code"], 200) << closed.dump();
  testkit::EscPosPrint z = testkit::ReadEscPos(NextPrintedJob());
  // Both reports show the single 500 card payment as card total and revenue, and both end with a
  // cut.
  for (const auto& [paper, title] : {std::pair{&x, "X-Отчет"}, std::pair{&z, "Z-Отчет"}}) {
    SCOPED_TRACE(title);
    EXPECT_EQ(paper->error, "");
    EXPECT_TRUE(paper->HasLine(title)) << Dump(*paper);
    EXPECT_TRUE(paper->HasRow("Картой", "500.00")) << Dump(*paper);
    EXPECT_TRUE(paper->HasRow("Выручка", "500.00")) << Dump(*paper);
    ASSERT_FALSE(paper->commands.empty());
    EXPECT_EQ(paper->commands.back(), "cut");
  }
  // Closing the shift also closes it on the fake cloud register.
  EXPECT_FALSE(cloud_->FindRegister(1)->shift_open);
}

// The build stamps the program itself (not the configuring): its start line names the time of
// the build and the commit it was made from.
TEST_F(Service, StartLineNamesTheBuild) {
  // The regex wants a version, a build time as date_hour:minute, and in parentheses a hex commit
  // of seven or more digits or "unknown".
  const std::string log = testing::ReadFile(dir_ / "ecrTolvenaDriver/verolin.log");
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\{server\} service: verolin v\.[0-9.]+ )"
                                                R"(\d{4}-\d\d-\d\d_\d\d:\d\d\(([0-9a-f]{7,}|unknown)\)\n)")))
      << log.substr(0, 2000);
}

TEST_F(Service, CashInAndOut) {
  // A positive amount is a cash in and a negative one a cash out. Zero is refused with an error
  // text and registers nothing, so two documents remain.
  EXPECT_EQ(Call("POST", "/cashInOut", {{"cash", 100}})["code"], 200);
  EXPECT_EQ(Call("POST", "/cashInOut", {{"cash", -50.5}})["code"], 200);
  EXPECT_EQ(Call("POST", "/cashInOut", {{"cash", 0}})["error"], "ошибочное значение: 0");
  auto docs = Documents();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].kind, "cash");
  EXPECT_EQ(docs[1].kind, "cash");
  // The two jobs print in call order, and the cash-out total shows without its sign.
  for (const auto& [title, sum] : {std::pair{"Внесение", "100.00"}, std::pair{"Выплата", "50.50"}}) {
    testkit::EscPosPrint paper = testkit::ReadEscPos(NextPrintedJob());
    EXPECT_TRUE(paper.HasLine(title)) << Dump(paper);
    EXPECT_TRUE(paper.HasRow("Итого", sum)) << Dump(paper);
    ASSERT_FALSE(paper.commands.empty());
    EXPECT_EQ(paper.commands.back(), "cut") << Dump(paper);
  }
}

TEST_F(Service, RefusedReceiptStaysOpen) {
  Call("POST", "/ticket/open", {{"ticket_type", "sale"}});
  Call("POST", "/ticket/addItem", Item("Сыр", 300));
  // 10 cash against a 300 total is refused, and the receipt stays open.
  EXPECT_EQ(Call("POST", "/ticket/close", {{"cash", 10}})["code"], 400);
  // The fake cloud now refuses a ticket registration with a shift-expired reply, so the next close
  // fails with nothing registered.
  cloud_->AddFault(fake_cloud::Route::kTicket,
                   fake_cloud::Fault::Reply(400, R"({"code":"SHIFT_EXPIRED","message":"shift expired"})"));
  json refused = Call("POST", "/ticket/close", {{"cash", 300}});
  EXPECT_EQ(refused["code"], 400) << refused.dump();
  EXPECT_TRUE(Documents().empty());
  json last = Call("GET", "/lastError");
  // lastError returns the same text as the refused call's error.
  EXPECT_EQ(last["data"], refused["error"]);
  // With the fault spent, the same close succeeds and registers the receipt.
  EXPECT_EQ(Call("POST", "/ticket/close", {{"cash", 300}})["code"], 200);
  EXPECT_EQ(Documents().size(), 1u);
}

// Points the service's cloud address at a port with no listener, then back at the fake cloud.
TEST_F(Service, UnreachableCloudGivesAClearErrorAndKeepsTheReceipt) {
  Call("POST", "/ticket/open", {{"ticket_type", "sale"}});
  Call("POST", "/ticket/addItem", Item("Кофе", 700));
  testkit::LoopbackPort nobody;  // held, so nobody listens there
  UseCloud(Sprintf("https://127.0.0.1:%d/partner/api", nobody.port()));
  json status = Call("GET", "/status");
  EXPECT_EQ(status["code"], 400);
  // Connection failures come back as errors that start with the {DRV} prefix, which rfind at
  // position 0 checks.
  EXPECT_EQ(status["error"].get<std::string>().rfind("{DRV}", 0), 0u) << status.dump();
  json failed = Call("POST", "/ticket/close", {{"cash", 700}});
  EXPECT_EQ(failed["code"], 400);
  EXPECT_EQ(failed["error"].get<std::string>().rfind("{DRV}", 0), 0u) << failed.dump();

  UseCloud(cloud_->BaseUrl());  // the cloud is back
  EXPECT_EQ(Call("GET", "/status")["code"], 200);
  // The receipt opened before the outage is still there, closes now and gives the only document.
  json closed = Call("POST", "/ticket/close", {{"cash", 700}});
  EXPECT_EQ(closed["code"], 200) << closed.dump();
  EXPECT_EQ(Documents().size(), 1u);
}

}  // namespace
}  // namespace verolin
