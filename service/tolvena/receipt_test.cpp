#include "service/tolvena/receipt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "service/tolvena/fiscal_fixture.h"
#include "service/tolvena/request_id.h"

namespace verolin::tolvena {
namespace {

using fake_cloud::Json;

// The body with its opening time replaced by a fixed mark, so it can be compared with a file.
std::string WithoutTime(const std::string& body) {
  static const std::regex time(R"re("dateTime":\{"date":\{"year":\d+,"month":\d+,"day":\d+\},"time":\{"hour":\d+,"minute":\d+,"second":\d+\}\})re");
  return std::regex_replace(body, time, R"("dateTime":"<opening time>")");
}

std::string Golden(const std::string& name) {
  return verolin::testing::ReadFile(std::string(std::getenv("VEROLIN_SOURCE_DIR")) + "/service/tolvena/testdata/" + name);
}

TicketItem Item(std::string name, double price, double quantity) {
  TicketItem item;
  item.Name = std::move(name);
  item.Price = price;
  item.Quantity = quantity;
  item.Department = 1;
  return item;
}

class ReceiptTest : public FiscalTest {
 protected:
  Result<TicketOpenResponse> Open(std::optional<std::string> type = "sale", std::string lang = "") {
    auto s = client_->Lock();
    return OpenFiscalDoc(s, type, "", "", "", lang);
  }
  Error Add(const TicketItem& item) {
    auto s = client_->Lock();
    return AddItem(s, item);
  }
  Result<TicketCloseResponse> Close(TicketPay pay) {
    auto s = client_->Lock();
    return CloseFiscalDoc(s, pay, printer_.Printing());
  }
  bool IsOpen() { return client_->Lock().ticket().has_value(); }
};

TEST_F(ReceiptTest, WholeReceiptIsRegisteredWithItsCanonicalBody) {
  Start();
  auto s = client_->Lock();
  auto opened = OpenFiscalDoc(s, "sale", "990101300123", "buyer@example.kz", "+77011234567", "");
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  EXPECT_EQ(opened->Shift, 7);
  EXPECT_EQ(opened->Document, 5);

  TicketItem bread = Item("  Хлеб\t\tржаной ", 120, 1);
  bread.Tax = 12;
  bread.UnitCode = "796";
  bread.ProductId = "P-1";
  bread.Barcode = "4601234567890";
  ASSERT_TRUE(AddItem(s, bread).ok());

  TicketItem milk = Item("Молоко", 19.99, 2);
  milk.OfferSum = 2;
  milk.Barcode = "4870000000017";
  milk.UnitCode = "no such unit";
  ASSERT_TRUE(AddItem(s, milk).ok());

  TicketItem cigarettes = Item("Сигареты", 850, 1);
  cigarettes.OfferPrecent = -5;
  cigarettes.Excise = "04600266011725ABC+DEFGHIJKLMN";
  cigarettes.Tax = 8.12;
  ASSERT_TRUE(AddItem(s, cigarettes).ok());

  TicketItem sugar = Item("Сахар", 0.5, 2.5);
  sugar.OfferPrecent = 10;
  sugar.Department = 2;
  ASSERT_TRUE(AddItem(s, sugar).ok());

  auto closed = CloseFiscalDoc(s, {.Cash = 1100, .Card = 50}, printer_.Printing());
  ASSERT_TRUE(closed.ok()) << closed.error().text();
  EXPECT_FALSE(s.ticket().has_value());

  auto posts = RequestsTo("POST", Sprintf("/crs/%d/tickets", id_));
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(WithoutTime(posts[0].body) + "\n", Golden("whole_receipt.json"));
  EXPECT_EQ(posts[0].Header("X-Request-ID"), ReceiptRequestId(7, 5));

  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_EQ(closed->CheckNumber, 5);
  EXPECT_EQ(closed->ShiftNumber, 7);
  EXPECT_EQ(closed->ShiftClosingCheckNumber, 5);
  EXPECT_FALSE(closed->FiscalSign.empty());
  EXPECT_NE(closed->URL.find(closed->FiscalSign), std::string::npos);
  EXPECT_FALSE(closed->DateTime.empty());
  ASSERT_EQ(printer_.tickets.size(), 1u);
  EXPECT_EQ(printer_.tickets[0].command, "COMMAND_TICKET");
}

}  // namespace
}  // namespace verolin::tolvena
