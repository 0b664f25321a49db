// The receipt methods of the fiscal-registrar add-in: what each sends and what it hands back.

#include <limits>

#include "addins/fiscal_registrar/fr_test_support.h"

namespace fr_test {
namespace {

class ReceiptTest : public FiscalRegistrarTest {
 protected:
  void SetUp() override {
    FiscalRegistrarTest::SetUp();
    fake.Set("POST", "/api/v1/ticket/open", RestFake::Ok(R"({"document":5,"shift":12})"));
    fake.Set("POST", "/api/v1/ticket/addItem", RestFake::Ok("null"));
    fake.Set("POST", "/api/v1/barcode", RestFake::Ok("null"));
    fake.Set("POST", "/api/v1/ticket/close", RestFake::Ok("null"));
  }

  // OpenCheck or OpenCheckBuy with numbers 7 and 3 passed in.
  CallResult Open(const std::u16string& method, bool fiscal, bool is_return, bool cancel) {
    return Call(method, {W("D1"), HostBool(fiscal), HostBool(is_return), HostBool(cancel), I4(7),
                         I4(3), W("870101300123"), W("a@b.kz"), W("+7701")});
  }
};

TEST_F(ReceiptTest, TicketTypeOfEveryOpening) {
  struct Case {
    std::u16string method;
    bool fiscal;
    bool is_return;
    const char* type;
  } cases[] = {
      {u"OpenCheck", false, false, "nonFiscal"},    {u"OpenCheck", false, true, "nonFiscal"},
      {u"OpenCheck", true, false, "sale"},          {u"OpenCheck", true, true, "returnSale"},
      {u"OpenCheckBuy", false, false, "nonFiscal"}, {u"OpenCheckBuy", false, true, "nonFiscal"},
      {u"OpenCheckBuy", true, false, "buy"},        {u"OpenCheckBuy", true, true, "returnBuy"},
  };
  for (const Case& c : cases) {
    // CancelOpenedCheck is only logged: both values send the same body.
    for (bool cancel : {false, true}) {
      fake.ClearRequests();
      CallResult r = Open(c.method, c.fiscal, c.is_return, cancel);
      EXPECT_TRUE(BoolOf(r.ret));
      EXPECT_EQ(OnlyBody(), std::string("{\n  \"ticket_type\": \"") + c.type +
                                "\",\n  \"iin\": \"870101300123\",\n  \"email\": \"a@b.kz\","
                                "\n  \"phone\": \"+7701\"\n}")
          << c.type << " fiscal " << c.fiscal << " return " << c.is_return;
    }
  }
}

// The numbers come back only with a true status; a false one leaves what the host passed.
TEST_F(ReceiptTest, OpeningHandsBackTheNumbersOnlyOnSuccess) {
  struct Case {
    std::u16string method;
    RestFake::Reply reply;
    bool result;
    int32_t check, session;
    std::string numbers_line;  // empty: the method ended through its guard
    size_t errors;
  } cases[] = {
      {u"OpenCheckBuy", RestFake::Ok(R"({"document":5,"shift":12})"), true, 5, 12,
       "    CheckNumber: 5, SessionNumber: 12", 0},
      {u"OpenCheck", RestFake::Refused("Смена превысила 24 часа"), false, 7, 3,
       "    CheckNumber: 7, SessionNumber: 3", 0},
      {u"OpenCheck", RestFake::Reply(500, "oops"), false, 7, 3,
       "    CheckNumber: 7, SessionNumber: 3", 0},
      // A true reply without the shift: error 1006; the document number was already written.
      {u"OpenCheck", RestFake::Ok(R"({"document":5})"), false, 5, 3, "", 1},
  };
  for (const Case& c : cases) {
    fake.Set("POST", "/api/v1/ticket/open", c.reply);
    s->connection.Clear();
    size_t from = Log().size();
    CallResult r = Open(c.method, true, false, false);
    EXPECT_EQ(BoolOf(r.ret), c.result) << c.numbers_line;
    EXPECT_EQ(IntOf(r.params[4]), c.check) << c.numbers_line;
    EXPECT_EQ(IntOf(r.params[5]), c.session) << c.numbers_line;
    std::vector<std::string> log = LogSince(from);
    ASSERT_GE(log.size(), 3u);
    if (c.numbers_line.empty()) {
      EXPECT_EQ(log[1].rfind("    Error: ", 0), 0u) << log[1];
    } else {
      EXPECT_EQ(log[1], c.numbers_line);
    }
    EXPECT_EQ(log.back(), c.result ? "}" : "Bad}");
    ASSERT_EQ(s->connection.errors().size(), c.errors);
    if (c.errors > 0) {
      EXPECT_EQ(s->connection.errors()[0].code, 1006);
    }
  }
}

// The item body with its computed members: the discount (or negative markup) as the priced
// product plus 0.00000001 to 2 places less the amount to 2 places; values go as their decimal
// text, so 100 is sent as 100 and 2.675 as 2.67. The same table runs in the 32-bit build,
// which rounds in extended precision.
TEST_F(ReceiptTest, ItemLineRoundingAndDiscount) {
  struct Case {
    T1CVariant price, quantity, amount, unused;
    const char* price_sent;
    const char* quantity_sent;
    const char* offer_sum;
  } cases[] = {
      {I4(100), I4(2), I4(200), Empty(), "100.0", "2.0", "0.0"},
      {I4(100), I4(2), I4(180), W("anything"), "100.0", "2.0", "20.0"},
      {I4(100), I4(2), I4(210), addin_host::Null(), "100.0", "2.0", "-10.0"},
      {R8(100), R8(2), R8(180), HostBool(true), "100.0", "2.0", "20.0"},
      {R8(0.5), R8(0.25), R8(0.12), I4(-1), "0.5", "0.25", "0.01"},
      {R8(2.675), I4(1), R8(2.675), R8(1e300), "2.67", "1.0", "0.01"},
      {R8(19.999), R8(1.23456), R8(24.69), Empty(), "20.0", "1.235", "0.0"},
      {R8(1.005), R8(3), R8(3.0), Empty(), "1.0", "3.0", "0.02"},
  };
  for (const Case& c : cases) {
    fake.ClearRequests();
    CallResult r = Call(u"PrintFiscalString",
                        {W("D1"), W("Хлеб \"Бородинский\""), c.quantity, c.price, c.amount, I4(3),
                         R8(12), c.unused, W("796"), W("EX-1"), W("P-7"), W("4870001")});
    EXPECT_TRUE(BoolOf(r.ret));
    EXPECT_EQ(OnlyBody(), std::string("{\n  \"name\": \"Хлеб \\\"Бородинский\\\"\",\n"
                                      "  \"tax\": 12.0,\n  \"price\": ") +
                              c.price_sent + ",\n  \"quantity\": " + c.quantity_sent +
                              ",\n  \"departament\": 3,\n  \"offer_sum\": " + c.offer_sum +
                              ",\n  \"excise\": \"EX-1\",\n  \"unit_code\": \"796\",\n"
                              "  \"product_id\": \"P-7\",\n  \"barcode\": \"4870001\"\n}")
        << c.price_sent << " x " << c.quantity_sent;
  }
  EXPECT_TRUE(s->connection.errors().empty());
}

// A value of the wrong kind fails before any request; a true reply without "code" or
// "message" fails after it. Both end through the guard with error 1006.
TEST_F(ReceiptTest, ItemLineFailuresGoThroughTheGuard) {
  struct Case {
    const char* name;
    T1CVariant quantity, department;
    RestFake::Reply reply;
    size_t requests;
  } cases[] = {
      {"quantity not a number", W("two"), I4(1), RestFake::Ok("null"), 0},
      {"department beyond 32 bits", I4(2), R8(5e9), RestFake::Ok("null"), 0},
      {"reply without message", I4(2), I4(1), {200, R"({"status":true,"code":200})"}, 1},
  };
  for (const Case& c : cases) {
    fake.Set("POST", "/api/v1/ticket/addItem", c.reply);
    fake.ClearRequests();
    s->connection.Clear();
    CallResult r = Call(u"PrintFiscalString", {W("D1"), W("Хлеб"), c.quantity, I4(100), I4(200),
                                               c.department, R8(12), Empty(), W(""), W(""), W(""),
                                               W("")});
    EXPECT_FALSE(BoolOf(r.ret)) << c.name;
    EXPECT_EQ(fake.requests().size(), c.requests) << c.name;
    ASSERT_EQ(s->connection.errors().size(), 1u) << c.name;
    EXPECT_EQ(s->connection.errors()[0].code, 1006);
    std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].rfind("    Error: ", 0), 0u) << log[log.size() - 2];
    EXPECT_EQ(log.back(), "Bad}");
  }
}

// "nan" or "inf" would go as JSON null, which the service reads as 0: every number a receipt
// method sends is refused through the guard before any request when it is not finite.
TEST_F(ReceiptTest, NumbersThatAreNotFiniteAreNeverSent) {
  const T1CVariant inf = R8(std::numeric_limits<double>::infinity());
  const T1CVariant nan = R8(std::numeric_limits<double>::quiet_NaN());
  auto item = [&](T1CVariant quantity, T1CVariant price, T1CVariant amount, T1CVariant department,
                  T1CVariant tax) {
    return std::vector<T1CVariant>{W("D1"), W("Хлеб"), quantity, price, amount, department, tax,
                                   Empty(), W(""), W(""), W(""), W("")};
  };
  struct Case {
    const char* name;
    std::u16string method;
    std::vector<T1CVariant> params;
  } cases[] = {
      {"price nan", u"PrintFiscalString", item(I4(1), W("nan"), I4(0), I4(1), R8(12))},
      {"price inf", u"PrintFiscalString", item(I4(1), inf, I4(0), I4(1), R8(12))},
      {"quantity inf", u"PrintFiscalString", item(W("INF"), I4(100), I4(100), I4(1), R8(12))},
      {"amount -inf", u"PrintFiscalString", item(I4(1), I4(100), W("-infinity"), I4(1), R8(12))},
      {"tax nan", u"PrintFiscalString", item(I4(1), I4(100), I4(100), I4(1), nan)},
      {"department nan", u"PrintFiscalString", item(I4(1), I4(100), I4(100), W("nan"), R8(12))},
      // Finite values whose product is not: the discount would be infinite.
      {"product overflows", u"PrintFiscalString",
       item(R8(1e300), R8(1e300), I4(100), I4(1), R8(12))},
      {"cash nan", u"CloseCheck", {W("D1"), W("nan"), I4(0), I4(0), I4(0)}},
      {"card inf", u"CloseCheck", {W("D1"), I4(0), inf, I4(0), I4(0)}},
      {"credit -inf", u"CloseCheck", {W("D1"), I4(0), I4(0), W("-inf"), I4(0)}},
  };
  for (const Case& c : cases) {
    fake.ClearRequests();
    s->connection.Clear();
    size_t from = Log().size();
    CallResult r = Call(c.method, c.params);
    EXPECT_FALSE(BoolOf(r.ret)) << c.name;
    EXPECT_TRUE(fake.requests().empty()) << c.name;
    ASSERT_EQ(s->connection.errors().size(), 1u) << c.name;
    EXPECT_EQ(s->connection.errors()[0].code, 1006);
    std::vector<std::string> log = LogSince(from);
    ASSERT_EQ(log.size(), 3u) << c.name;
    EXPECT_EQ(log[1].rfind("    Error: ", 0), 0u) << log[1];
    EXPECT_EQ(log[2], "Bad}");
  }
}

// Every number of the entry line is the value as it is read for the request: the department
// as the integer sent, the others as the number the body is built from (a text "1,5" as 1.5);
// a value that is no number shows its own text, and the guard then refuses it.
TEST_F(ReceiptTest, EntryLineShowsEveryNumberAsRead) {
  enum Param { kQuantity = 2, kPrice, kAmount, kDepartment, kTax };
  struct Case {
    Param param;
    T1CVariant value;
    const char* shown;
    const char* sent;  // the body member that carries the value, or nullptr when none is sent
  } cases[] = {
      {kDepartment, R8(1.5), "2", "\"departament\": 2,"},
      {kDepartment, R8(2.5), "2", "\"departament\": 2,"},
      {kDepartment, W("7"), "7", "\"departament\": 7,"},
      {kDepartment, I4(-3), "-3", "\"departament\": -3,"},
      {kDepartment, R8(3.49), "3", "\"departament\": 3,"},
      {kDepartment, W("1,5"), "2", "\"departament\": 2,"},
      {kQuantity, W("1,5"), "1.5", "\"quantity\": 1.5,"},
      {kQuantity, W(" +3 "), "3", "\"quantity\": 3.0,"},
      {kPrice, W("100,25"), "100.25", "\"price\": 100.25,"},
      {kPrice, I4(100000), "100000", "\"price\": 100000.0,"},
      {kAmount, W("180,5"), "180.5", "\"offer_sum\": 19.5,"},
      {kAmount, R8(1e15), "1e+15", "\"offer_sum\": -999999999999800.0,"},
      {kTax, W("12,5"), "12.5", "\"tax\": 12.5,"},
      {kTax, Empty(), "0", "\"tax\": 0.0,"},
      {kTax, R8(0.00001), "1e-05", "\"tax\": 1e-05,"},
      {kTax, W("много"), "много", nullptr},
      {kQuantity, W(""), "", nullptr},
  };
  for (const Case& c : cases) {
    std::vector<T1CVariant> params = {W("D1"), W("Хлеб"), I4(2),   I4(100), I4(200), I4(1),
                                      R8(12),  Empty(),   W("796"), W("EX"), W("P"),  W("487")};
    std::vector<std::string> shown = {"2", "100", "200", "1", "12"};
    params[c.param] = c.value;
    shown[c.param - kQuantity] = c.shown;
    fake.ClearRequests();
    s->connection.Clear();
    size_t from = Log().size();
    CallResult r = Call(u"PrintFiscalString", params);
    EXPECT_EQ(BoolOf(r.ret), c.sent != nullptr) << c.shown;
    if (c.sent) {
      EXPECT_NE(OnlyBody().find(std::string(c.sent) + "\n"), std::string::npos)
          << c.sent << " in " << OnlyBody();
    } else {
      EXPECT_TRUE(fake.requests().empty()) << c.shown;
      EXPECT_EQ(s->connection.errors().size(), 1u) << c.shown;
    }
    std::vector<std::string> log = LogSince(from);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "PrintFiscalString (DeviceID: D1, Name: Хлеб, Quantity: " + shown[0] +
                               ", Price: " + shown[1] + ", Amount: " + shown[2] +
                               ", Department: " + shown[3] + ", Tax: " + shown[4] +
                               ", UnitCode: 796, Excise: EX, ProductId: P, Barcode: 487) {");
  }
}

TEST_F(ReceiptTest, BarcodeTypeGoesInSmallAsciiLetters) {
  struct Case {
    const char* type;
    const char* data;
    const char* sent_type;
  } cases[] = {
      {"EAN13", "4870001234567", "ean13"},
      {"QR", "https://example.kz/?a=1&b=\"2\"", "qr"},
      {"Code128", "AB-12", "code128"},
      {"ШтрихEAN8", "12345670", "Штрихean8"},  // Cyrillic letters stay as they are
      {"", "", ""},
  };
  for (const Case& c : cases) {
    fake.ClearRequests();
    CallResult r = Call(u"PrintBarCode", {W("D1"), W(c.type), W(c.data)});
    EXPECT_TRUE(BoolOf(r.ret)) << c.type;
    EXPECT_EQ(OnlyBody(), "{\n  \"type\": \"" + std::string(c.sent_type) + "\",\n  \"data\": " +
                              nlohmann::json(c.data).dump() + "\n}");
  }
  // A type the service does not know is sent as it is and refused there.
  fake.Set("POST", "/api/v1/barcode", RestFake::Refused("unknown barcode type"));
  EXPECT_FALSE(BoolOf(Call(u"PrintBarCode", {W("D1"), W("PDF417"), W("x")}).ret));
  EXPECT_TRUE(s->connection.errors().empty());
}

// The entry line shows each payment as the number it is read as, the one that is sent.
TEST_F(ReceiptTest, CloseSendsThreePaymentsUnroundedAndNeverTheCertificate) {
  struct Case {
    T1CVariant cash, card, credit, certificate;
    RestFake::Reply reply;
    bool result;
    const char* body;
    const char* entry;
  } cases[] = {
      {R8(1000.555), R8(200.25), R8(0), R8(0), RestFake::Ok("null"), true,
       "{\n  \"cash\": 1000.555,\n  \"card\": 200.25,\n  \"credit\": 0.0\n}",
       "CloseCheck (DeviceID: D1, Cash: 1000.555, PayByCard: 200.25, PayByCredit: 0, "
       "PayByCertificate: 0) {"},
      // Only a certificate: nothing is paid as far as the service is told, and it refuses.
      {R8(0), R8(0), R8(0), R8(1500), RestFake::Refused("Сумма оплаты меньше суммы чека"), false,
       "{\n  \"cash\": 0.0,\n  \"card\": 0.0,\n  \"credit\": 0.0\n}",
       "CloseCheck (DeviceID: D1, Cash: 0, PayByCard: 0, PayByCredit: 0, "
       "PayByCertificate: 1500) {"},
      {W("1000,5"), W(" 200 "), Empty(), W("1,5"), RestFake::Ok("null"), true,
       "{\n  \"cash\": 1000.5,\n  \"card\": 200.0,\n  \"credit\": 0.0\n}",
       "CloseCheck (DeviceID: D1, Cash: 1000.5, PayByCard: 200, PayByCredit: 0, "
       "PayByCertificate: 1.5) {"},
      // The certificate is never read: a text that is no number shows as given.
      {I4(1500), R8(1e15), R8(0.00001), W("много"), RestFake::Ok("null"), true,
       "{\n  \"cash\": 1500.0,\n  \"card\": 1e+15,\n  \"credit\": 1e-05\n}",
       "CloseCheck (DeviceID: D1, Cash: 1500, PayByCard: 1e+15, PayByCredit: 1e-05, "
       "PayByCertificate: много) {"},
  };
  for (const Case& c : cases) {
    fake.Set("POST", "/api/v1/ticket/close", c.reply);
    fake.ClearRequests();
    size_t from = Log().size();
    CallResult r = Call(u"CloseCheck", {W("D1"), c.cash, c.card, c.credit, c.certificate});
    EXPECT_EQ(BoolOf(r.ret), c.result);
    EXPECT_EQ(OnlyBody(), c.body);
    EXPECT_EQ(LogSince(from),
              (std::vector<std::string>{c.entry, c.result ? "}" : "Bad}"}));
  }
  EXPECT_TRUE(s->connection.errors().empty());
}

TEST_F(ReceiptTest, CancelIsTrueWheneverTheServiceAnswers) {
  fake.Set("GET", "/api/v1/ticket/cancel", RestFake::Ok("null"));
  EXPECT_TRUE(BoolOf(Call(u"CancelCheck", {W("D1")}).ret));
  EXPECT_TRUE(BoolOf(Call(u"ОтменитьЧек", {W("D1")}).ret));
  fake.Set("GET", "/api/v1/ticket/cancel", RestFake::Reply(503, ""));
  EXPECT_FALSE(BoolOf(Call(u"CancelCheck", {W("D1")}).ret));
}

}  // namespace
}  // namespace fr_test
