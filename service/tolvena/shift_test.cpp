/*
 * Runs shift and cash operations against the fake cloud and the recording printer of FiscalTest,
 * each under the client lock that shift.h requires. The tests cover the open-shift check, X and Z
 * reports and the shift that follows, refused closes, and how cash amounts become request bodies
 * or are refused.
 */
#include "service/tolvena/shift.h"

#include <gtest/gtest.h>

#include "service/tolvena/fiscal_fixture.h"
#include "service/tolvena/receipt.h"

namespace verolin::tolvena {
namespace {

using fake_cloud::Fault;
using fake_cloud::Json;
using fake_cloud::Route;

class ShiftTest : public FiscalTest {
 protected:
  // Each helper holds the lock for one call only, releasing it on return.
  Error Check() {
    auto s = client_->Lock();
    return ShiftOpen(s);
  }
  Error Close() {
    auto s = client_->Lock();
    return ShiftClose(s, printer_.Printing());
  }
  Error Report() {
    auto s = client_->Lock();
    return ShiftPrint(s, printer_.Printing());
  }
  Error Cash(double amount) {
    auto s = client_->Lock();
    return CashInOutCom(s, amount, printer_.Printing());
  }
};

TEST_F(ShiftTest, CheckNamesTheOpeningTimeOfAnOpenShift) {
  Start();
  // The overlay gives the register an opening time, which the error quotes as the cloud sends it.
  cloud_->SetOverlay(id_, Json{{"shiftOpenTime", "2026-12-15T08:00:00"}});
  EXPECT_EQ(Check().text(), "cмена в Tolvena открыта: 2026-12-15T08:00:00");
}

TEST_F(ShiftTest, CloseReportAndTheNextShift) {
  Start();
  // Without a document in the shift the X report would be refused, as
  // ReportOfAShiftWithoutDocuments shows.
  EXPECT_TRUE(Cash(10).ok());  // the shift gets a document
  ASSERT_TRUE(Report().ok());
  ASSERT_EQ(printer_.reports.size(), 1u);
  EXPECT_FALSE(printer_.reports[0].second);  // X report
  // Shift 7 is the fixture's open shift; the X report reads it with a single GET.
  EXPECT_EQ(RequestsTo("GET", Sprintf("/crs/%d/shifts/7", id_)).size(), 1u);

  ASSERT_TRUE(Close().ok());
  ASSERT_EQ(printer_.reports.size(), 2u);
  EXPECT_TRUE(printer_.reports[1].second);  // Z report
  EXPECT_EQ(printer_.reports[1].first.shift_number, 7);
  auto closes = RequestsTo("POST", Sprintf("/crs/%d/shifts/7/close", id_));
  ASSERT_EQ(closes.size(), 1u);
  // The close request carries an empty body.
  EXPECT_EQ(closes[0].body, "");
  EXPECT_FALSE(cloud_->FindRegister(id_)->shift_open);

  // No shift open: the check passes and the next receipt belongs to shift 8.
  EXPECT_TRUE(Check().ok());
  auto s = client_->Lock();
  auto opened = OpenFiscalDoc(s, "sale", "", "", "", "");
  ASSERT_TRUE(opened.ok());
  // The register's shift is closed, so NextDocumentOf turns shift 7 into shift 8, document 1.
  EXPECT_EQ(opened->Shift, 8);
  EXPECT_EQ(opened->Document, 1);
}

TEST_F(ShiftTest, ReportOfAShiftWithoutDocuments) {
  fake_cloud::RegisterSpec spec = OpenShift();
  // With no documents in the shift the fake cloud answers 404, which becomes the refusal text.
  spec.shift_document_number = 0;
  Start(spec);
  EXPECT_EQ(Report().text(), "Печать X отчета до оформления чеков недоступна");
  EXPECT_TRUE(printer_.reports.empty());
}

TEST_F(ShiftTest, RefusedCloseAndMissingRegister) {
  Start();
  cloud_->AddFault(Route::kShiftClose, Fault::Reply(400, R"({"code":"PERMISSION_ERROR","message":"no"})"));
  // The cloud's error code becomes a readable text; the close was refused, so the shift stays open
  // and nothing prints.
  EXPECT_EQ(Close().text(), "{DRV}  ответ Tolvena: [PERMISSION_ERROR]\nНедостаточно прав доступа");
  EXPECT_TRUE(printer_.reports.empty());
  EXPECT_TRUE(cloud_->FindRegister(id_)->shift_open);

  // An empty list of registers makes FreshRegister fail before any close is sent.
  cloud_->AddFault(Route::kRegisterList, Fault::Reply(200, R"({"_embedded":{"userCashRegisterRoles":[]}})"));
  EXPECT_EQ(Close().text(), "ошибка опроделения ККМ");
}

TEST_F(ShiftTest, CashBodies) {
  Start();
  ASSERT_TRUE(Cash(-50.5).ok());
  // 10.005 is sent as 10.01, with bills 10 and coins 1.
  ASSERT_TRUE(Cash(10.005).ok());
  auto posts = RequestsTo("POST", Sprintf("/crs/%d/cash", id_));
  ASSERT_EQ(posts.size(), 2u);
  std::string withdrawal = posts[0].body, deposit = posts[1].body;
  Json w = Json::parse(withdrawal), d = Json::parse(deposit);
  std::vector<std::string> keys;
  for (auto it = w.begin(); it != w.end(); ++it) keys.push_back(it.key());
  // The body holds exactly these three keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"datetime", "operation", "sum"}));
  EXPECT_EQ(w["operation"], "MONEY_PLACEMENT_WITHDRAWAL");
  // A negative amount becomes a withdrawal with a positive sum: -50.5 gives bills "50" as a string
  // and coins 50 as a number.
  EXPECT_EQ(w["sum"].dump(), R"({"bills":"50","coins":50})");
  EXPECT_EQ(d["operation"], "MONEY_PLACEMENT_DEPOSIT");
  EXPECT_EQ(d["sum"].dump(), R"({"bills":"10","coins":1})");
  ASSERT_EQ(printer_.tickets.size(), 2u);
  EXPECT_EQ(printer_.tickets[0].command, "COMMAND_MONEY_PLACEMENT");
  ASSERT_EQ(Documents().size(), 2u);
}

TEST_F(ShiftTest, CashAmountsThatCannotBeSent) {
  Start();
  // Both amounts round to 0.00 and are refused with the bare text.
  EXPECT_EQ(Cash(0.004).text(), "ошибочное значение");
  EXPECT_EQ(Cash(-0.001).text(), "ошибочное значение");
  // 1e20 does not fit the money record, so the refusal text carries a detail after its prefix.
  Error big = Cash(1e20);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.message().rfind("ошибочное значение: ", 0), 0u) << big.message();
  // None of the refused amounts sent a request.
  EXPECT_TRUE(RequestsTo("POST", Sprintf("/crs/%d/cash", id_)).empty());
}

TEST_F(ShiftTest, RegisteredCashWithUnreadableReplySaysSo) {
  Start();
  // A non-integer document number makes the reply unreadable after the cloud has registered the
  // operation.
  cloud_->AddFault(Route::kCash, Fault::Patch(Json{{"shiftDocumentNumber", 1.5}}));
  Error err = Cash(5);
  ASSERT_FALSE(err.ok());
  // The error begins by saying that the cash document is registered.
  EXPECT_EQ(err.message().rfind("кассовый документ зарегистрирован в Tolvena", 0), 0u) << err.message();
}

}  // namespace
}  // namespace verolin::tolvena
