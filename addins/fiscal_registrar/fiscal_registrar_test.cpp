// Registration and device methods of the fiscal-registrar add-in, through the test host.

#include <regex>

#include "addins/fiscal_registrar/fr_test_support.h"

namespace fr_test {
namespace {

// Checks, through the test host and a scripted REST fake, the add-in's method table and four of
// its methods: GetDescription, Open, DeviceTest and DoAdditionalAction. Each test sets the fake's
// reply for a path before it calls a method by its English or Russian name. It then checks the
// return flag, the out-parameters, the requests the fake recorded, the log lines written since a
// remembered position, and the errors raised on the connection. Setting the reply after the call
// would leave the method answered by the previous reply.
TEST_F(FiscalRegistrarTest, RegistersTheTwentyFiveMethodsInOrder) {
  // Each row holds one method's English and Russian name and its parameter count; the row's
  // position is the method number the extender must report.
  struct Row {
    std::u16string english;
    std::u16string russian;
    int32_t params;
  } table[] = {
      {u"GetVersion", u"ПолучитьНомерВерсии", 0},
      {u"GetDescription", u"ПолучитьОписание", 7},
      {u"GetLastError", u"ПолучитьОшибку", 1},
      {u"GetParameters", u"ПолучитьПараметры", 1},
      {u"SetParameter", u"УстановитьПараметр", 2},
      {u"Open", u"Подключить", 1},
      {u"Close", u"Отключить", 1},
      {u"DeviceTest", u"ТестУстройства", 2},
      {u"GetAdditionalActions", u"ПолучитьДополнительныеДействия", 1},
      {u"DoAdditionalAction", u"ВыполнитьДополнительноеДействие", 1},
      {u"OpenShift", u"ОткрытьСмену", 1},
      {u"OpenCheck", u"ОткрытьЧек", 9},
      {u"OpenCheckBuy", u"ОткрытьЧекПокупки", 9},
      {u"PrintFiscalString", u"НапечататьФискСтроку", 12},
      {u"PrintNonFiscalString", u"НапечататьНефискСтроку", 2},
      {u"PrintBarCode", u"НапечататьШтрихКод", 3},
      {u"CloseCheck", u"ЗакрытьЧек", 5},
      {u"CancelCheck", u"ОтменитьЧек", 1},
      {u"CashInOutcome", u"НапечататьЧекВнесенияВыемки", 2},
      {u"PrintXReport", u"НапечататьОтчетБезГашения", 1},
      {u"PrintZReport", u"НапечататьОтчетСГашением", 1},
      {u"OpenCashDrawer", u"ОткрытьДенежныйЯщик", 1},
      {u"GetLineLength", u"ПолуитьШиринуСтроки", 1},
      {u"PrintDublicateCheck", u"НапечататьДубликатаЧека", 1},
      {u"PrinterStatus", u"СтатусПринтера", 2},
  };
  platform::TLanguageExtenderBase& ext = s->object->Extender();
  // This assert stops the test on a wrong count, because the loop below reads all 25 rows by
  // index.
  ASSERT_EQ(ext.GetNMethods(), 25);
  for (int32_t i = 0; i < 25; ++i) {
    const Row& row = table[i];
    EXPECT_EQ(s->object->MethodName(i, 0), row.english) << i;
    EXPECT_EQ(s->object->MethodName(i, 1), row.russian) << i;
    EXPECT_EQ(ext.FindMethod(row.english.c_str()), i);
    EXPECT_EQ(ext.FindMethod(row.russian.c_str()), i);
    EXPECT_EQ(ext.GetNParams(i), row.params) << i;
    // Every registered method, including ones with no useful result, declares a return value.
    EXPECT_TRUE(ext.HasRetVal(i)) << i;
  }
  // Lookup ignores case but not spelling: both case forms of the registered Russian name find
  // index 22, while a name differing by one letter, or PrintDuplicateCheck, gives -1.
  EXPECT_EQ(ext.FindMethod(u"ПОЛУИТЬШИРИНУСТРОКИ"), 22);
  EXPECT_EQ(ext.FindMethod(u"полуитьширинустроки"), 22);
  EXPECT_EQ(ext.FindMethod(u"ПолучитьШиринуСтроки"), -1);
  EXPECT_EQ(ext.FindMethod(u"PrintDuplicateCheck"), -1);
  EXPECT_EQ(ext.FindMethod(u"GetInterfaceRevision"), -1);
  EXPECT_EQ(std::u16string(s->library->GetClassNames()), u"TAddInNTolvena");
  EXPECT_EQ(s->object->ExtensionName(), u"TolvenaAPI");
  EXPECT_EQ(ext.GetNProps(), 0);
}

TEST_F(FiscalRegistrarTest, DescriptionIsThatOfAFiscalRegistrarOfRevision2008) {
  // The seven Empty values are the out-parameters that GetDescription fills.
  CallResult r = Call(u"GetDescription", std::vector<T1CVariant>(7, addin_host::Empty()));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(BoolOf(r.ret));
  EXPECT_EQ(TextOf(r.params[0]), "ЗАРВИК: Фискальный регистратор Tolvena");
  EXPECT_EQ(TextOf(r.params[1]),
            "Драйвер для подключения к «1С:Предприятие» контрольно-кассовой машины Tolvena как "
            "фискальный регистратор через Open API");
  EXPECT_EQ(TextOf(r.params[2]), "ФискальныйРегистратор");
  // The fourth out-parameter is the interface revision 2008 named in the test.
  EXPECT_EQ(IntOf(r.params[3]), 2008);
  EXPECT_TRUE(BoolOf(r.params[4]));
  EXPECT_TRUE(BoolOf(r.params[5]));
  EXPECT_FALSE(TextOf(r.params[6]).empty());
  // The description is built without any request to the service.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(FiscalRegistrarTest, OpenAsksForTheVatListAndHandsBackANewIdentifier) {
  // The VAT list is Open's only request; an empty JSON array is enough for success.
  fake.Set("GET", "/api/v1/vats", RestFake::Ok("[]"));
  CallResult a = Call(u"Open", {addin_host::Empty()});
  CallResult b = Call(u"Подключить", {addin_host::Empty()});
  EXPECT_TRUE(BoolOf(a.ret));
  // The identifier is an upper-case GUID in braces, and each call, under either name, makes a new
  // one.
  std::regex guid(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
  EXPECT_TRUE(std::regex_match(TextOf(a.params[0]), guid)) << TextOf(a.params[0]);
  EXPECT_NE(TextOf(a.params[0]), TextOf(b.params[0]));
  EXPECT_EQ(fake.Lines(), (std::vector<std::string>{"GET /api/v1/vats", "GET /api/v1/vats"}));

  // A refusal writes no identifier and logs nothing about the reply.
  fake.Set("GET", "/api/v1/vats", RestFake::Refused("Касса не найдена"));
  // Storing the log size lets LogSince return only this call's lines.
  size_t from = Log().size();
  CallResult refused = Call(u"Open", {W("as given")});
  EXPECT_FALSE(BoolOf(refused.ret));
  EXPECT_EQ(TextOf(refused.params[0]), "as given");
  // A refused Open logs just its entry line and the "Bad}" closing.
  EXPECT_EQ(LogSince(from), (std::vector<std::string>{"GetOpen {", "Bad}"}));
  // A refusal reported by the service raises no connection error.
  EXPECT_TRUE(s->connection.errors().empty());
}

TEST_F(FiscalRegistrarTest, DeviceTestClearsDemoModeAndGivesTheInputErrorOnARefusal) {
  struct Case {
    const char* name;
    RestFake::Reply reply;
    bool result;
    std::string description;
  } cases[] = {
      {"registered",
       RestFake::Ok(R"({"model":"WebKassa","serialNumber":"SWK1","status":"REGISTERED"})"), true,
       "WebKassa SWK1: REGISTERED"},
      {"refused", RestFake::Refused("нет кассы"), false, "Ошибка входных параметров"},
      {"not found", RestFake::Reply(404, ""), false, "Unknown error"},
  };
  for (const Case& c : cases) {
    fake.Set("GET", "/api/v1/status", c.reply);
    // Both parameters start non-empty, so the checks below show that DeviceTest overwrites each
    // one.
    CallResult r = Call(u"DeviceTest", {W("earlier"), W("demo")});
    EXPECT_EQ(BoolOf(r.ret), c.result) << c.name;
    // A refusal gives the input-parameter error text, while an HTTP 404 with an empty body gives
    // the generic "Unknown error".
    EXPECT_EQ(TextOf(r.params[0]), c.description) << c.name;
    // The demo-mode parameter comes back empty in all three cases, success or not.
    EXPECT_EQ(TextOf(r.params[1]), "") << c.name;
  }
  EXPECT_TRUE(s->connection.errors().empty());
}

// The report actions answer with the report's own result: a refused report is no success.
TEST_F(FiscalRegistrarTest, AdditionalActionsReturnTheReportsResult) {
  struct Case {
    const char* action;
    RestFake::Reply reply;
    bool result;
    std::vector<std::string> requests;
    std::vector<std::string> log;
  } cases[] = {
      {"PrintXReport", RestFake::Ok("null"), true, {"GET /api/v1/shift/report/x"},
       {"DoAdditionalAction....", "    ActionName = PrintXReport", "PrintXReport (DeviceID: ) {",
        "}", "}"}},
      {"PrintXReport", RestFake::Refused("Нет документов в смене"), false,
       {"GET /api/v1/shift/report/x"},
       {"DoAdditionalAction....", "    ActionName = PrintXReport", "PrintXReport (DeviceID: ) {",
        "Bad}", "Bad}"}},
      {"PrintZReport", RestFake::Ok("null"), true, {"GET /api/v1/shift/close"},
       {"DoAdditionalAction....", "    ActionName = PrintZReport", "PrintZReport (DeviceID: ) {",
        "}", "}"}},
      {"PrintZReport", RestFake::Refused("Смена закрыта"), false, {"GET /api/v1/shift/close"},
       {"DoAdditionalAction....", "    ActionName = PrintZReport", "PrintZReport (DeviceID: ) {",
        "Bad}", "Bad}"}},
      // Names are compared with regard to case: anything else does nothing.
      {"printxreport", RestFake::Refused("unused"), true, {},
       {"DoAdditionalAction....", "    ActionName = printxreport", "}"}},
  };
  for (const Case& c : cases) {
    // Both report paths get the case's reply, so whichever one the action calls answers as the
    // case expects; the lower-case name reaches neither.
    fake.Set("GET", "/api/v1/shift/report/x", c.reply);
    fake.Set("GET", "/api/v1/shift/close", c.reply);
    fake.ClearRequests();
    size_t from = Log().size();
    CallResult r = Call(u"DoAdditionalAction", {W(c.action)});
    EXPECT_EQ(BoolOf(r.ret), c.result) << c.action;
    EXPECT_EQ(fake.Lines(), c.requests) << c.action;
    // The action's log nests the report's own block, so each known action closes twice, with "}"
    // or "Bad}" matching the report's result.
    EXPECT_EQ(LogSince(from), c.log) << c.action;
  }
  EXPECT_TRUE(s->connection.errors().empty());
}

}  // namespace
}  // namespace fr_test
