// Every method of the fiscal-registrar add-in: the request it makes, the body it sends and the
// lines it logs, against a service that accepts everything.

#include "addins/fiscal_registrar/fr_test_support.h"

namespace fr_test {
namespace {

// A return value as the table writes it: true/false, a number or a text.
std::string Shown(const T1CVariant& v) {
  // Maps the variant's tag to the form the table's result column uses. A Boolean is true when its
  // value is nonzero. An I4 prints in decimal, as in GetLastError's 200 and GetLineLength's 42. A
  // wide string is read back through the host. Any other tag becomes "type N", so an unexpected
  // type fails the comparison with its tag visible.
  switch (v.vt) {
    case platform::VTYPE_BOOL: return v.Value.bVal != 0 ? "true" : "false";
    case platform::VTYPE_I4: return std::to_string(v.Value.lVal);
    case platform::VTYPE_PWSTR: return addin_host::TextOf(v);
    default: return "type " + std::to_string(v.vt);
  }
}

// The JSON text of a body as the driver sends it: members on lines of their own, two blanks.
std::string Body(const std::vector<std::string>& members) {
  // Builds the expected text by hand so a row can list members in the order the driver sends them.
  // For members "a": 1 and "b": 2 the loop gives "{\n  "a": 1,\n  "b": 2\n}": the first member
  // follows a newline and two blanks, and each later one follows a comma, a newline and two
  // blanks. An empty list yields "{\n}".
  std::string text = "{";
  for (size_t i = 0; i < members.size(); ++i) text += (i ? ",\n  " : "\n  ") + members[i];
  return text + "\n}";
}

// Gives every route the table expects a success reply, so each call reaches the fake. The rows'
// results and log lines are traced from these replies' contents.
TEST_F(FiscalRegistrarTest, EveryMethodItsRouteBodyAndLogLines) {
  fake.Set("GET", "/api/v1/version", RestFake::Ok(R"("1.2.5")"));
  fake.Set("GET", "/api/v1/lastError", RestFake::Ok(R"("Нет ошибок")"));
  // This reply serves two rows. Its Password and PinCode are posted by SetParameter beside the new
  // serial number, and its LineLength of 42 is what GetLineLength returns.
  fake.Set("GET", "/api/v1/settings",
           RestFake::Ok(R"({"Ecr":{"SerialNumber":"SN-1","Password":"pw","PinCode":"0000"},)"
                        R"("Printer":{"LineLength":42}})"));
  fake.Set("POST", "/api/v1/settings", RestFake::Ok("null"));
  fake.Set("GET", "/api/v1/vats", RestFake::Ok("[]"));
  fake.Set("GET", "/api/v1/status",
           RestFake::Ok(R"({"model":"WebKassa","serialNumber":"SWK1","status":"REGISTERED"})"));
  // Both open rows expect CheckNumber 5 and SessionNumber 12 from these document and shift values.
  fake.Set("POST", "/api/v1/ticket/open", RestFake::Ok(R"({"document":5,"shift":12})"));
  // These POST routes answer with no data, so their rows check only the request, the body and a
  // true result.
  for (const char* route : {"/api/v1/ticket/addItem", "/api/v1/printString", "/api/v1/barcode",
                            "/api/v1/ticket/close", "/api/v1/cashInOut"}) {
    fake.Set("POST", route, RestFake::Ok("null"));
  }
  // These methods send a GET with no body. Only the "on" form of the printer route is registered,
  // matching the PrinterStatus row's ON.
  for (const char* route : {"/api/v1/ticket/cancel", "/api/v1/shift/open", "/api/v1/shift/report/x",
                            "/api/v1/shift/close", "/api/v1/opencashdrawer", "/api/v1/ticket/repeat",
                            "/api/v1/settings/printer/on"}) {
    fake.Set("GET", route, RestFake::Ok("null"));
  }
  // Host Booleans for the open flags; the entry line shows the first as True and the other two as
  // False.
  const T1CVariant yes = HostBool(true), no = HostBool(false);
  // Shared by the sale and purchase rows. OpenCheckBuy's body reuses the last three members and
  // differs only in ticket_type, buy instead of sale.
  const std::vector<std::string> open_body_members = {
      R"("ticket_type": "sale")", R"("iin": "870101300123")", R"("email": "buyer@example.kz")",
      R"("phone": "+77010000000")"};
  // This is the tail of both open entry lines after the DeviceID. It already ends with the opening
  // brace, so each row only prefixes the method name.
  const std::string open_params =
      "IsFiscalCheck: True, IsReturnCheck: False, CancelOpenedCheck: False, IIN: 870101300123, "
      "CustomerEmail: buyer@example.kz, CustomerPhone: +77010000000) {";

  // Each row names a method and gives its host parameters and its result as Shown prints it. It
  // also lists the requests the fake records, in order, and the log lines written by that call
  // alone.
  struct Row {
    std::u16string method;
    std::vector<T1CVariant> params;
    std::string result;
    std::vector<std::string> requests;  // "METHOD target"
    std::string body;                   // of the last request
    std::vector<std::string> log;       // "{ID}" stands for the text handed back in params[0]
  };
  // In registration order; GetParameters makes the credentials known, so SetParameter posts.
  const Row rows[] = {
      {u"GetVersion", {}, "1.2.5", {"GET /api/v1/version"}, "", {"GetVersion {", "1.2.5", "}"}},
      {u"GetDescription", std::vector<T1CVariant>(7, Empty()), "true", {}, "",
       {"GetDescription...", "..."}},
      {u"GetLastError", {Empty()}, "200", {"GET /api/v1/lastError"}, "",
       {"GetLastError {", "    ErrorDescription: Нет ошибок", "    [200], Нет ошибок", "}"}},
      {u"GetParameters", {Empty()}, "true", {"GET /api/v1/settings"}, "",
       {"GetParameters {", "}"}},
      {u"SetParameter", {W("SerialNumber"), W("SN-2")}, "true", {"POST /api/v1/settings"},
       Body({R"("SerialNumber": "SN-2")", R"("Password": "pw")", R"("PinCode": "0000")"}),
       {"SetParameter (Name: SerialNumber, Value: SN-2) {}"}},
      {u"Open", {Empty()}, "true", {"GET /api/v1/vats"}, "", {"GetOpen {", "DeviceID: {ID}}"}},
      {u"Close", {W("D1")}, "true", {}, "", {"Close (DeviceID: D1) {}", "}"}},
      {u"DeviceTest", {Empty(), Empty()}, "true", {"GET /api/v1/status"}, "",
       {"DeviceTest {", "}"}},
      {u"GetAdditionalActions", {Empty()}, "true", {}, "", {"GetAdditionalActions..."}},
      {u"DoAdditionalAction", {W("PrintXReport")}, "true", {"GET /api/v1/shift/report/x"}, "",
       {"DoAdditionalAction....", "    ActionName = PrintXReport", "PrintXReport (DeviceID: ) {",
        "}", "}"}},
      {u"OpenShift", {W("D1")}, "true", {"GET /api/v1/shift/open"}, "",
       {"OpenShift (DeviceID: D1) {", "}"}},
      {u"OpenCheck",
       {W("D1"), yes, no, no, I4(0), I4(0), W("870101300123"), W("buyer@example.kz"),
        W("+77010000000")},
       "true", {"POST /api/v1/ticket/open"}, Body(open_body_members),
       {"OpenCheck (DeviceID: D1, " + open_params, "    CheckNumber: 5, SessionNumber: 12", "}"}},
      {u"OpenCheckBuy",
       {W("D1"), yes, no, no, I4(0), I4(0), W("870101300123"), W("buyer@example.kz"),
        W("+77010000000")},
       "true", {"POST /api/v1/ticket/open"},
       Body({R"("ticket_type": "buy")", open_body_members[1], open_body_members[2],
             open_body_members[3]}),
       {"OpenCheckBuy (DeviceID: D1, " + open_params, "    CheckNumber: 5, SessionNumber: 12",
        "}"}},
      {u"PrintFiscalString",
       {W("D1"), W("Молоко"), I4(2), I4(100), I4(180), I4(1), R8(12), Empty(), W("796"), W(""),
        W("P-7"), W("4870001")},
       "true", {"POST /api/v1/ticket/addItem"},
       Body({R"("name": "Молоко")", R"("tax": 12.0)", R"("price": 100.0)", R"("quantity": 2.0)",
             R"("departament": 1)", R"("offer_sum": 20.0)", R"("excise": "")",
             R"("unit_code": "796")", R"("product_id": "P-7")", R"("barcode": "4870001")"}),
       {"PrintFiscalString (DeviceID: D1, Name: Молоко, Quantity: 2, Price: 100, Amount: 180, "
        "Department: 1, Tax: 12, UnitCode: 796, Excise: , ProductId: P-7, Barcode: 4870001) {",
        "    [200] Success", "}"}},
      {u"PrintNonFiscalString", {W("D1"), W("Спасибо за покупку!")}, "true",
       {"POST /api/v1/printString"}, Body({R"("print_text": "Спасибо за покупку!")"}),
       {"PrintNonFiscalString (DeviceID: D1, TextString: Спасибо за покупку!) {", "}"}},
      {u"PrintBarCode", {W("D1"), W("QR"), W("https://example.kz/t?a=1&b=2")}, "true",
       {"POST /api/v1/barcode"},
       Body({R"("type": "qr")", R"("data": "https://example.kz/t?a=1&b=2")"}),
       {"PrintBarCode (DeviceID: D1, BarcodeType: QR, vBarcode: https://example.kz/t?a=1&b=2) {",
        "}"}},
      {u"CloseCheck", {W("D1"), R8(1000), R8(500.5), R8(0.125), R8(0)}, "true",
       {"POST /api/v1/ticket/close"},
       Body({R"("cash": 1000.0)", R"("card": 500.5)", R"("credit": 0.125)"}),
       {"CloseCheck (DeviceID: D1, Cash: 1000, PayByCard: 500.5, PayByCredit: 0.125, "
        "PayByCertificate: 0) {",
        "}"}},
      {u"CancelCheck", {W("D1")}, "true", {"GET /api/v1/ticket/cancel"}, "",
       {"CancelCheck (DeviceID: D1) {", "}"}},
      {u"CashInOutcome", {W("D1"), R8(1500)}, "true", {"POST /api/v1/cashInOut"},
       Body({R"("cash": 1500.0)"}), {"CashInOutcome (DeviceID: D1, Amount: 1500.00) {", "}"}},
      {u"PrintXReport", {W("D1")}, "true", {"GET /api/v1/shift/report/x"}, "",
       {"PrintXReport (DeviceID: D1) {", "}"}},
      {u"PrintZReport", {W("D1")}, "true", {"GET /api/v1/shift/close"}, "",
       {"PrintZReport (DeviceID: D1) {", "}"}},
      {u"OpenCashDrawer", {W("D1")}, "true", {"GET /api/v1/opencashdrawer"}, "",
       {"OpenCashDrawer (DeviceID: D1) {", "}"}},
      {u"GetLineLength", {W("D1")}, "42", {"GET /api/v1/settings"}, "",
       {"GetLineLength (DeviceID: D1) {", "}"}},
      {u"PrintDublicateCheck", {W("D1")}, "true", {"GET /api/v1/ticket/repeat"}, "",
       {"PrintDublicateCheck (DeviceID: D1) {", "}"}},
      {u"PrinterStatus", {W("D1"), W("ON")}, "true", {"GET /api/v1/settings/printer/on"}, "",
       {"PrinterStatus (DeviceID: D1, Status: ON) {", "}"}},
  };
  ASSERT_EQ(std::size(rows), 25u);
  // Rows run in order against one add-in, so earlier calls shape later ones: GetParameters loads
  // the credentials SetParameter posts, and Open's device id is read back afterwards. In the
  // PrintFiscalString row the expected offer_sum of 20.0 equals 2 × 100 − 180. The CloseCheck body
  // carries no certificate member, although PayByCertificate is logged.
  for (const Row& row : rows) {
    std::string name = addin_host::TextOf(s->strings.Wide(row.method));
    // Clearing the fake and noting the log length first means each row is compared only with what
    // its own call produced.
    fake.ClearRequests();
    size_t from = Log().size();
    CallResult r = Call(row.method, row.params);
    // A failed host call ends the test, because the result and parameters read below would mean
    // nothing.
    ASSERT_TRUE(r.ok) << name;
    EXPECT_EQ(Shown(r.ret), row.result) << name;
    EXPECT_EQ(fake.Lines(), row.requests) << name;
    // Rows that send nothing keep an empty body, which is not compared; for the others only the
    // last request's body is checked.
    if (!row.requests.empty()) {
      EXPECT_EQ(fake.requests().back().body, row.body) << name;
    }
    std::vector<std::string> log = row.log;
    for (std::string& line : log) {
      // Only the first {ID} in a line is replaced. It takes the text the call handed back in its
      // first parameter, because Open's device id is only known after the call.
      if (size_t at = line.find("{ID}"); at != std::string::npos) {
        line.replace(at, 4, TextOf(r.params[0]));
      }
    }
    EXPECT_EQ(LogSince(from), log) << name;
  }
  // No call in the table may leave an error on the host connection.
  EXPECT_TRUE(s->connection.errors().empty());
}

}  // namespace
}  // namespace fr_test
