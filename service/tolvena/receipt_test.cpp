#include "service/tolvena/receipt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "protocol/v125/ticket.pb.h"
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


using kkm::proto::TicketRequest;

// The open receipt's items and amounts after adding one item to an empty sale.
struct Added {
  Error error;
  TicketRequest ticket;
};

class ItemTest : public ReceiptTest {
 protected:
  void SetUp() override {
    ReceiptTest::SetUp();
    fake_cloud::RegisterSpec spec = OpenShift();
    spec.operation_total_limit = 1000;
    spec.taxation_type = "RTS";
    Start(spec);
  }
  Added AddOne(const TicketItem& item) {
    EXPECT_TRUE(Open().ok());
    auto s = client_->Lock();
    Added out{AddItem(s, item), *s.ticket()->ticket};
    return out;
  }
};

std::string Money(const kkm::proto::Money& m) { return Sprintf("%v.%.2v", m.bills(), m.coins()); }

TEST_F(ItemTest, AmountsAreExactDecimals) {
  struct Case {
    double price, quantity;
    uint32_t thousandths;
    const char* price_text;
    const char* sum;
  } cases[] = {
      {1.005, 1, 1000, "1.01", "1.01"},
      {19.99, 1, 1000, "19.99", "19.99"},
      {10, 1.5, 1500, "10.00", "15.00"},
      {10, 0.0005, 1, "10.00", "0.01"},  // 0.0005 rounds to 0.001
      {7, 0, 0, "7.00", "0.00"},         // a missing quantity
      {0.1, 3, 3000, "0.10", "0.30"},
  };
  for (const auto& c : cases) {
    Added a = AddOne(Item("x", c.price, c.quantity));
    ASSERT_TRUE(a.error.ok()) << a.error.text();
    const auto& commodity = a.ticket.items(0).commodity();
    EXPECT_EQ(commodity.quantity(), c.thousandths) << c.price << " x " << c.quantity;
    EXPECT_EQ(Money(commodity.price()), c.price_text);
    EXPECT_EQ(Money(commodity.sum()), c.sum);
    EXPECT_EQ(Money(a.ticket.amounts().total()), c.sum);
    EXPECT_EQ(Money(a.ticket.amounts().taken()), "0.00");
  }
}

TEST_F(ItemTest, TaxIsTheIncludedShareOfTheSum) {
  struct Case {
    double rate, price;
    uint32_t percent;
    const char* sum;
  } cases[] = {{12, 112, 12000, "12.00"}, {12.5, 100, 12500, "11.11"}, {8.12, 850, 8120, "63.84"},
               {0.001, 100, 1, "0.00"}};
  for (const auto& c : cases) {
    TicketItem item = Item("x", c.price, 1);
    item.Tax = c.rate;
    Added a = AddOne(item);
    ASSERT_TRUE(a.error.ok()) << a.error.text();
    ASSERT_EQ(a.ticket.items(0).commodity().taxes_size(), 1);
    const auto& tax = a.ticket.items(0).commodity().taxes(0);
    EXPECT_EQ(tax.tax_type(), 100u);
    EXPECT_EQ(tax.taxation_type(), 101u);  // RTS
    EXPECT_EQ(tax.percent(), c.percent) << c.rate;
    EXPECT_EQ(Money(tax.sum()), c.sum) << c.rate;
    EXPECT_TRUE(tax.is_in_total_sum());
  }
  Added none = AddOne(Item("x", 112, 1));
  EXPECT_EQ(none.ticket.items(0).commodity().taxes_size(), 0);
}

TEST_F(ItemTest, DiscountsAndMarkups) {
  struct Case {
    double offer_sum, offer_percent;
    TicketRequest::Item::ItemTypeEnum type;
    const char* name;
    const char* sum;
    std::vector<std::string> pairs;  // after UNIT_TYPE
    const char* total;
  } cases[] = {
      {0, 5, TicketRequest::Item::ITEM_TYPE_DISCOUNT, "Скидка 5%", "1.00", {"DISCOUNT=5%"}, "18.99"},
      {0, -5, TicketRequest::Item::ITEM_TYPE_MARKUP, "Надбавка 5%", "1.00", {"MARKUP=5%"}, "20.99"},
      {2, 10, TicketRequest::Item::ITEM_TYPE_DISCOUNT, "Скидка 10%", "2.00", {"DISCOUNT=2", "DISCOUNT=10%"}, "17.99"},
      {-1.5, 0, TicketRequest::Item::ITEM_TYPE_MARKUP, "Надбавка", "1.50", {"MARKUP=1.5"}, "21.49"},
      {19.99, 0, TicketRequest::Item::ITEM_TYPE_DISCOUNT, "Скидка", "19.99", {"DISCOUNT=19.99"}, "0.00"},
  };
  for (const auto& c : cases) {
    TicketItem item = Item("x", 19.99, 1);
    item.OfferSum = c.offer_sum;
    item.OfferPrecent = c.offer_percent;
    Added a = AddOne(item);
    ASSERT_TRUE(a.error.ok()) << a.error.text();
    ASSERT_EQ(a.ticket.items_size(), 2);
    const auto& modifier = a.ticket.items(1);
    EXPECT_EQ(modifier.type(), c.type) << c.name;
    const auto& record = c.type == TicketRequest::Item::ITEM_TYPE_DISCOUNT ? modifier.discount() : modifier.markup();
    EXPECT_EQ(record.name(), c.name);
    EXPECT_EQ(Money(record.sum()), c.sum) << c.name;
    std::vector<std::string> pairs;
    for (const auto& p : a.ticket.items(0).commodity().auxiliary()) {
      if (p.key() != "UNIT_TYPE") pairs.push_back(p.key() + "=" + p.value());
    }
    EXPECT_EQ(pairs, c.pairs) << c.name;
    EXPECT_EQ(Money(a.ticket.amounts().total()), c.total) << c.name;
  }
}

TEST_F(ItemTest, RefusedItemsLeaveTheReceiptAsItWas) {
  struct Case {
    TicketItem item;
    const char* error;
  } cases[] = {
      {Item("x", 1000.01, 1), "ограничение на позицию = 1000"},
      {Item("x", 500.005, 2), "ограничение на позицию = 1000"},
      {Item("x", -1, 1), "цена не может быть отрицательной: -1"},
      {Item("x", 1, -2), "количество не может быть отрицательным: -2"},
      {Item("x", 1e300, 0), "сумма 1"},  // too large for the money record
  };
  for (const auto& c : cases) {
    Added a = AddOne(c.item);
    ASSERT_FALSE(a.error.ok()) << c.error;
    EXPECT_EQ(a.error.message().rfind(c.error, 0), 0u) << a.error.message();
    EXPECT_EQ(a.ticket.items_size(), 0);
  }
  Added exact = AddOne(Item("x", 500, 2));  // exactly the limit
  EXPECT_TRUE(exact.error.ok()) << exact.error.text();
}

// A discount may take the item down to 0.00 and no further; its refusal names amounts in the
// amount form and percentages in the percent form. A markup has no bound.
TEST_F(ItemTest, DiscountsUpToTheItemMarkupsOfAnySize) {
  struct Case {
    double price, offer_sum, offer_percent;
    const char* error;  // "" when accepted
    const char* total;  // when accepted
  } cases[] = {
      {10, 10, 0, "", "0.00"},
      {10, 10.001, 0, "", "0.00"},  // the discount sent is 10.00
      {10, 10.01, 0, "скидка 10.01 больше суммы позиции 10", ""},
      {19.99, 20, 0, "скидка 20 больше суммы позиции 19.99", ""},
      {10, 0, 100, "", "0.00"},
      {100, 0, 150, "скидка 150% больше 100%", ""},
      {10, 0, 100.001, "скидка 100.001% больше 100%", ""},
      {0, 0, 101, "скидка 101% больше 100%", ""},
      {10, 2, 101, "скидка 101% больше 100%", ""},
      {10, 50, 10, "", "9.00"},  // the percentage replaces the amount, which only the pair keeps
      {100, 0, -150, "", "250.00"},
      {10, -500, 0, "", "510.00"},
  };
  for (const auto& c : cases) {
    TicketItem item = Item("x", c.price, 1);
    item.OfferSum = c.offer_sum;
    item.OfferPrecent = c.offer_percent;
    Added a = AddOne(item);
    SCOPED_TRACE(Sprintf("price %v, offer_sum %v, offer_precent %v", c.price, c.offer_sum, c.offer_percent));
    if (*c.error != '\0') {
      EXPECT_EQ(a.error.text(), c.error);
      EXPECT_EQ(a.ticket.items_size(), 0);
      continue;
    }
    ASSERT_TRUE(a.error.ok()) << a.error.text();
    EXPECT_EQ(a.ticket.items_size(), 2);
    EXPECT_EQ(Money(a.ticket.amounts().total()), c.total);
  }
}

TEST_F(ItemTest, QuantityMustFitItsThousandths) {
  cloud_->SetOverlay(id_, Json{{"data", {{"preferences", {{"operationTotalLimit", 2147483647}}}}}});
  Added big = AddOne(Item("x", 0, 4294967.296));
  EXPECT_EQ(big.error.text(), "количество слишком велико: 4294967.296");
  Added fits = AddOne(Item("x", 0, 4294967.295));
  ASSERT_TRUE(fits.error.ok()) << fits.error.text();
  EXPECT_EQ(fits.ticket.items(0).commodity().quantity(), 4294967295u);
}

TEST_F(ItemTest, NamesUnitsCodesAndIds) {
  TicketItem blank = Item("   ", 1, 1);
  blank.UnitCode = "166";  // kg
  blank.Excise = "12345678";
  blank.Barcode = "4600000000000";
  Added a = AddOne(blank);
  ASSERT_TRUE(a.error.ok());
  const auto& c1 = a.ticket.items(0).commodity();
  EXPECT_TRUE(c1.has_name());
  EXPECT_EQ(c1.name(), "");
  EXPECT_EQ(c1.auxiliary(0).value(), "KILOGRAM");
  EXPECT_EQ(c1.excise_stamp(), "12345678");  // shorter than 14: as received
  EXPECT_EQ(c1.barcode(), "4600000000000");
  EXPECT_FALSE(c1.has_product_id());

  TicketItem unnamed = Item("", 1, 1);
  unnamed.Excise = "04600266011725" "" "rest";
  Added b = AddOne(unnamed);
  ASSERT_TRUE(b.error.ok());
  const auto& c2 = b.ticket.items(0).commodity();
  EXPECT_EQ(c2.name(), "Товар");
  EXPECT_FALSE(c2.has_excise_stamp());  // digits first, but no known form
  EXPECT_EQ(c2.auxiliary(0).value(), "PIECE");
}

// `n` times the two-byte letter "я".
std::string Letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "я";
  return s;
}

// A name is bounded in characters and the receipt in the memory it holds; a refused item leaves
// the receipt as it was, and 500 long-named items take under a sixteenth of the bound.
TEST_F(ItemTest, NamesAndTheReceiptAreBounded) {
  const std::string name_bound = "ограничение на длину наименования = 2048 символов";
  const std::string size_bound = "ограничение на размер чека = 16 МБ";
  ASSERT_TRUE(Open().ok());
  auto s = client_->Lock();
  const TicketRequest& ticket = *s.ticket()->ticket;
  ASSERT_TRUE(AddItem(s, Item(Letters(kMaxItemNameChars), 1, 1)).ok());
  EXPECT_EQ(AddItem(s, Item(Letters(kMaxItemNameChars + 1), 1, 1)).text(), name_bound);
  // An excise code no form matches is kept as it came: the receipt's memory grows with it.
  TicketItem marked = Item("x", 1, 1);
  marked.Excise = "A" + std::string(kMaxReceiptBytes / 2, 'e');
  ASSERT_TRUE(AddItem(s, marked).ok());
  EXPECT_EQ(AddItem(s, marked).text(), size_bound);
  EXPECT_EQ(ticket.items_size(), 2);
  EXPECT_EQ(Money(ticket.amounts().total()), "2.00");
  EXPECT_LE(s.ticket()->bytes, kMaxReceiptBytes);
  EXPECT_GE(s.ticket()->bytes, ticket.SpaceUsedLong() * 9 / 10);

  s.ticket().reset();
  ASSERT_TRUE(OpenFiscalDoc(s, "sale", "", "", "", "").ok());
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(AddItem(s, Item(Letters(500) + std::to_string(i), 0.01, 1)).ok()) << i;
  }
  EXPECT_EQ(s.ticket()->ticket->items_size(), 500);
  EXPECT_LT(s.ticket()->bytes, kMaxReceiptBytes / 16);
}

class OpenTest : public ReceiptTest {};

TEST_F(OpenTest, TicketTypes) {
  fake_cloud::RegisterSpec spec = OpenShift();
  spec.buy_mode = false;
  Start(spec);
  struct Case {
    std::optional<std::string> type;
    const char* error;  // "" for success
    bool stays_open;
  } cases[] = {
      {"sale", "", true},          {"returnSale", "", true},
      {"buy", "покупки запрещены", false},  {"returnBuy", "покупки запрещены", false},
      {"nonFiscal", "", false},    {"Sale", "неверный тип документа", false},
      {std::nullopt, "неверный тип документа", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Open("sale").ok());  // an open receipt is replaced or discarded in every case
    auto got = Open(c.type);
    EXPECT_EQ(got.error().ok() ? "" : got.error().message(), c.error) << c.type.value_or("<none>");
    EXPECT_EQ(IsOpen(), c.stays_open) << c.type.value_or("<none>");
    if (got.ok()) {
      EXPECT_EQ(got->Shift, 7);
      EXPECT_EQ(got->Document, 5);
    }
  }
  EXPECT_EQ(Add(Item("x", 1, 1)).text(), "необходимо открыть документ");
}

TEST_F(OpenTest, BuyAllowedAndClosedShiftNumbers) {
  fake_cloud::RegisterSpec spec;
  spec.shift_number = 7;
  spec.shift_open = false;
  spec.shift_document_number = 9;
  Start(spec);
  auto got = Open("returnBuy");
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->Shift, 8);
  EXPECT_EQ(got->Document, 1);
  auto s = client_->Lock();
  EXPECT_EQ(s.ticket()->ticket->operation(), kkm::proto::OPERATION_BUY_RETURN);
  EXPECT_EQ(s.ticket()->request_id, ReceiptRequestId(8, 1));
  EXPECT_FALSE(s.ticket()->ticket->has_extension_options());
}

TEST_F(OpenTest, LanguageIsKazakhOnlyForOne) {
  Start();
  struct Case {
    const char* text;
    int32_t language;
  } cases[] = {{"1", 1}, {"0", 0}, {"1", 1}, {"", 1}, {"2", 0}, {"1", 1}, {"kz", 0}, {"+01", 1}, {"-1", 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Open("sale", c.text).ok());
    EXPECT_EQ(config::Snapshot().Printer.Language, c.language) << c.text;
  }
}

TEST_F(OpenTest, RecordWithoutPreferencesFailsClearly) {
  Start();
  cloud_->SetOverlay(id_, Json{{"data", {{"preferences", nullptr}}}});
  auto got = Open("sale");
  EXPECT_EQ(got.error().text(), "в данных ККМ от Tolvena нет настроек (preferences, configuration)");
  EXPECT_FALSE(IsOpen());
  cloud_->SetOverlay(id_, Json{{"data", nullptr}});
  EXPECT_FALSE(Open("sale").ok());
}

class CloseTest : public ReceiptTest {
 protected:
  // Opens a receipt of `type` with one item of `price`.
  void Prepare(const char* type, double price) {
    ASSERT_TRUE(Open(type).ok());
    ASSERT_TRUE(Add(Item("x", price, 1)).ok());
  }
  // The registered body of the last receipt.
  Json LastBody() { return Documents().back().body; }
};

TEST_F(CloseTest, PaymentChecksLeaveTheReceiptOpen) {
  fake_cloud::RegisterSpec spec = OpenShift();
  spec.card_payments = false;
  Start(spec);
  struct Case {
    TicketPay pay;
    const char* error;
  } cases[] = {
      {{}, "закрыть чек зес оплаты нельзя"},
      {{.Cash = -5, .Card = 130}, "сумма оплаты не может быть отрицательной\nCash = -5, Card = 130, Credit = 0"},
      {{.Cash = 200, .Credit = -1}, "сумма оплаты не может быть отрицательной\nCash = 200, Card = 0, Credit = -1"},
      {{.Cash = 50, .Card = 69.99}, "сумма всех типов оплат меньше итога чека\nTciketTotal = 120\nCash = 50, Card = 69.99"},
      {{.Card = 130}, "сумма оплата картой не может превышать итог чека\nTmountsTotal = 120\nCard = 130"},
      {{.Cash = 100, .Card = 50}, "оплаты картами запрещены"},
      {{.Cash = 120, .Credit = 10}, "Оплата в кредит запрещена"},
      {{.Cash = 1e6, .Card = 2e6}, "сумма оплата картой не может превышать итог чека\nTmountsTotal = 120\nCard = 2e+06"},
  };
  Prepare("sale", 120);
  for (const auto& c : cases) {
    EXPECT_EQ(Close(c.pay).error().text(), c.error);
    EXPECT_TRUE(IsOpen());
  }
  EXPECT_TRUE(RequestsTo("POST", Sprintf("/crs/%d/tickets", id_)).empty());
  client_->Lock().ticket().reset();
  EXPECT_EQ(Close({}).error().text(), "закрыть чек зес оплаты нельзя");
  EXPECT_EQ(Close({.Cash = 1}).error().text(), "необходимо открыть документ");
  ASSERT_TRUE(Open().ok());
  EXPECT_EQ(Close({.Cash = 1}).error().text(), "в чеке нет ни одной позиции");
}

TEST_F(CloseTest, CashTakenAndChange) {
  Start();
  struct Case {
    const char* type;
    double price;
    TicketPay pay;
    std::vector<std::string> payments;
    const char* taken;
    const char* change;
  } cases[] = {
      {"sale", 98.5, {.Cash = 100}, {"PAYMENT_CASH 98.50"}, "100.00", "1.50"},
      {"returnSale", 98.5, {.Cash = 100}, {"PAYMENT_CASH 98.50"}, "0.00", "0.00"},
      {"sale", 120, {.Cash = 100, .Card = 50}, {"PAYMENT_CARD 50.00", "PAYMENT_CASH 70.00"}, "100.00", "30.00"},
      {"returnBuy", 120, {.Cash = 120}, {"PAYMENT_CASH 120.00"}, "120.00", "0.00"},
      {"buy", 120, {.Cash = 150}, {"PAYMENT_CASH 120.00"}, "0.00", "0.00"},
      {"sale", 120, {.Card = 120}, {"PAYMENT_CARD 120.00"}, "0.00", "0.00"},
  };
  for (const auto& c : cases) {
    Prepare(c.type, c.price);
    auto closed = Close(c.pay);
    ASSERT_TRUE(closed.ok()) << closed.error().text();
    Json body = LastBody();
    std::vector<std::string> payments;
    for (const auto& p : body["payments"]) {
      payments.push_back(p["type"].get<std::string>() + " " + p["sum"]["bills"].get<std::string>() + "." +
                         Sprintf("%.2d", p["sum"]["coins"].get<int>()));
    }
    EXPECT_EQ(payments, c.payments) << c.type;
    auto money = [](const Json& m) { return m["bills"].get<std::string>() + "." + Sprintf("%.2d", m["coins"].get<int>()); };
    EXPECT_EQ(money(body["amounts"]["taken"]), c.taken) << c.type;
    EXPECT_EQ(money(body["amounts"]["change"]), c.change) << c.type;
  }
}

TEST_F(CloseTest, ReplyLostOnTheKeptConnectionIsFetchedOnANewOne) {
  Start();
  Prepare("sale", 120);
  const int connections = cloud_->Connections();
  cloud_->AddFault(fake_cloud::Route::kTicket, fake_cloud::Fault::RegisterThenDrop());
  auto closed = Close({.Cash = 120});
  ASSERT_TRUE(closed.ok()) << closed.error().text();
  EXPECT_FALSE(IsOpen());
  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_EQ(closed->CheckNumber, 5);
  EXPECT_EQ(closed->FiscalSign, Documents()[0].reply["ticketNumber"]);
  EXPECT_EQ(printer_.tickets.size(), 1u);
  auto posts = RequestsTo("POST", Sprintf("/crs/%d/tickets", id_));
  ASSERT_EQ(posts.size(), 2u);
  for (const auto& post : posts) EXPECT_EQ(post.Header("X-Request-ID"), ReceiptRequestId(7, 5));
  EXPECT_EQ(cloud_->Connections(), connections + 1);
}

TEST_F(CloseTest, LostReplyThenRetryRegistersOnce) {
  Start();
  Prepare("sale", 120);
  // Lost on the kept connection and on the new one as well: the close fails.
  cloud_->AddFault(fake_cloud::Route::kTicket, fake_cloud::Fault::RegisterThenDrop().Times(2));
  auto lost = Close({.Cash = 120});
  ASSERT_FALSE(lost.ok());
  EXPECT_TRUE(IsOpen());  // nobody knows yet that it was registered
  EXPECT_EQ(Documents().size(), 1u);

  auto retried = Close({.Cash = 120});
  ASSERT_TRUE(retried.ok()) << retried.error().text();
  EXPECT_FALSE(IsOpen());
  EXPECT_EQ(Documents().size(), 1u);
  EXPECT_EQ(retried->CheckNumber, 5);
  auto posts = RequestsTo("POST", Sprintf("/crs/%d/tickets", id_));
  ASSERT_EQ(posts.size(), 3u);
  for (const auto& post : posts) EXPECT_EQ(post.Header("X-Request-ID"), ReceiptRequestId(7, 5));
  // Every other call got a fresh id.
  for (const auto& r : cloud_->Requests()) {
    if (r.target.find("/tickets") == std::string::npos) {
      EXPECT_NE(r.Header("X-Request-ID"), ReceiptRequestId(7, 5));
    }
  }
}

TEST_F(CloseTest, RefusalByTheCloudKeepsTheReceiptOpen) {
  Start();
  Prepare("sale", 120);
  cloud_->AddFault(fake_cloud::Route::kTicket,
                   fake_cloud::Fault::Reply(400, R"({"code":"CASH_REGISTER_SHOULD_HAVE_SHIFT_OPEN","message":"x"})"));
  EXPECT_EQ(Close({.Cash = 120}).error().text(), "{DRV}  ответ Tolvena: [CASH_REGISTER_SHOULD_HAVE_SHIFT_OPEN]\nСмена Tolvena не открыта");
  EXPECT_TRUE(IsOpen());
  EXPECT_TRUE(printer_.tickets.empty());
}

TEST_F(CloseTest, Reprint) {
  Start();
  Prepare("sale", 120);
  {
    auto s = client_->Lock();
    EXPECT_EQ(RepeatDocument(s, printer_.Printing()).text(), "открыт предыдущий документ");
  }
  ASSERT_TRUE(Close({.Cash = 120}).ok());
  auto s = client_->Lock();
  ASSERT_TRUE(RepeatDocument(s, printer_.Printing()).ok());
  ASSERT_EQ(printer_.tickets.size(), 2u);
  EXPECT_EQ(printer_.tickets[1].shift_document_number, 5);
  EXPECT_EQ(RequestsTo("POST", Sprintf("/crs/%d/tickets/5", id_)).size(), 1u);
}

}  // namespace
}  // namespace verolin::tolvena
