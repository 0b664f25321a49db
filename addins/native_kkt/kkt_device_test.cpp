// Registration and device methods of the KKT add-in, through the test host.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "addins/native_kkt/kkt_test_support.h"
#include "addins/unt/utf.h"
#include "testing/loopback_port.h"

namespace kkt_test {
namespace {

// The table gives the registration order: row i must match method i by English name, Russian alias
// and parameter count, and every method must return a value.
TEST_F(KktTest, RegistersTheClassAndItsTwentyFourMethodsInOrder) {
  struct Row {
    const char16_t* name;
    const char16_t* alias;
    int32_t params;
  } rows[] = {
      {u"GetInterfaceRevision", u"ПолучитьРевизиюИнтерфейса", 0},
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
      {u"GetDataKKT", u"ПолучитьПараметрыККТ", 2},
      {u"OperationFN", u"ОперацияФН", 3},
      {u"OpenShift", u"ОткрытьСмену", 5},
      {u"CloseShift", u"ЗакрытьСмену", 5},
      {u"ProcessCheck", u"СформироватьЧек", 7},
      {u"PrintTextDocument", u"НапечататьТекстовыйДокумент", 2},
      {u"ProcessCorrectionCheck", u"СформироватьЧекКоррекции", 6},
      {u"CashInOutcome", u"НапечататьЧекВнесенияВыемки", 3},
      {u"PrintXReport", u"НапечататьОтчетБезГашения", 2},
      {u"GetCurrentStatus", u"ПолучитьТекущееСостояние", 5},
      {u"ReportCurrentStatusOfSettlements", u"ОтчетОТекущемСостоянииРасчетов", 3},
      {u"OpenCashDrawer", u"ОткрытьДенежныйЯщик", 1},
      {u"GetLineLength", u"ПолуитьШиринуСтроки", 1},
  };
  auto& ext = s->object->Extender();
  ASSERT_EQ(ext.GetNMethods(), 24);
  for (int32_t i = 0; i < 24; ++i) {
    EXPECT_EQ(s->object->MethodName(i, 0), std::u16string(rows[i].name));
    EXPECT_EQ(s->object->MethodName(i, 1), std::u16string(rows[i].alias));
    EXPECT_EQ(ext.GetNParams(i), rows[i].params) << i;
    EXPECT_TRUE(ext.HasRetVal(i));
  }
  // FindMethod ignores case in both Latin and Cyrillic names. Only the alias as registered,
  // ПолуитьШиринуСтроки, is found; the spelling ПолучитьШиринуSтроки gives -1.
  EXPECT_EQ(ext.FindMethod(u"getlinelength"), 23);
  EXPECT_EQ(ext.FindMethod(u"ПОЛУИТЬШИРИНУСТРОКИ"), 23);
  EXPECT_EQ(ext.FindMethod(u"ПолучитьШиринуСтроки"), -1);
  EXPECT_EQ(std::u16string(s->library->GetClassNames()), u"TAddInNTolvena");
  EXPECT_EQ(s->object->ExtensionName(), std::u16string(u"TolvenaKZKKT"));
  EXPECT_EQ(ext.GetNProps(), 0);
}

TEST_F(KktTest, RevisionVersionAndDescription) {
  // The revision is 2005, both as the return value and as the fourth description parameter below.
  EXPECT_EQ(IntOf(Call(u"GetInterfaceRevision").ret), 2005);
  // GetVersion is called through its Russian alias and hands back the service's JSON string
  // without its quotes.
  fake.Set("GET", "/api/v1/version", RestFake::Ok(R"("1.2.5")"));
  EXPECT_EQ(TextOf(Call(u"ПолучитьНомерВерсии").ret), "1.2.5");
  CallResult d = Call(u"GetDescription", std::vector<T1CVariant>(7));
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(BoolOf(d.ret));
  EXPECT_EQ(TextOf(d.params[0]), "ЗАРВИК: ККТ с передачей данных в ОФД Tolvena");
  EXPECT_EQ(TextOf(d.params[1]),
            "Драйвер для подключения к «1С:Предприятие» контрольно-кассовых машин и фискальных "
            "регистраторов производства Tolvena через Open API");
  EXPECT_EQ(TextOf(d.params[2]), "ККТ");
  EXPECT_EQ(IntOf(d.params[3]), 2005);
  EXPECT_TRUE(BoolOf(d.params[4]));
  EXPECT_TRUE(BoolOf(d.params[5]));
  EXPECT_FALSE(TextOf(d.params[6]).empty());
  // The last five log lines are the GetVersion frame and two fixed lines from GetDescription,
  // which does not log its long texts.
  std::vector<std::string> log = Log();
  EXPECT_EQ(std::vector<std::string>(log.end() - 5, log.end()),
            (std::vector<std::string>{"GetVersion {", "1.2.5", "}", "GetDescription...", "..."}));
}

TEST_F(KktTest, CredentialsGoToTheServiceOnceAllThreeAreSet) {
  fake.Set("POST", "/api/v1/settings", RestFake::Ok("null"));
  Set(u"SerialNumber", u"SWK00001");
  Set(u"Password", u"p&ss<");
  // With only two of the three credentials set, nothing has been sent.
  EXPECT_TRUE(fake.requests().empty());
  Set(u"PinCode", u"1234");
  Set(u"LogPath", unt::Utf8ToUtf16(dir.str()));
  // Two requests follow. The second carries the three credentials as indented JSON, with the
  // password unescaped.
  ASSERT_EQ(fake.requests().size(), 2u);
  EXPECT_EQ(fake.requests()[1].body,
            "{\n  \"SerialNumber\": \"SWK00001\",\n  \"Password\": \"p&ss<\",\n  \"PinCode\": \"1234\"\n}");

  fake.Set("GET", "/api/v1/settings", RestFake::Refused("нет"));
  // With the settings read refused, GetParameters still succeeds and shows the password from the
  // values set here, XML-escaped in the DefaultValue attribute.
  CallResult p = Call(u"GetParameters", {addin_host::Empty()});
  EXPECT_TRUE(BoolOf(p.ret));
  EXPECT_NE(TextOf(p.params[0]).find(R"(Name="Password" Caption="Пароль" TypeValue="String" DefaultValue="p&amp;ss&lt;"/>)"),
            std::string::npos);
  for (const std::string& line : Log()) {
    EXPECT_EQ(line.find("p&ss"), std::string::npos) << line;
    EXPECT_EQ(line.find("1234"), std::string::npos) << line;
  }
}

TEST_F(KktTest, OpenDeviceTestAndDataFromTheStatus) {
  fake.Set("GET", "/api/v1/status", RestFake::Ok(R"({"model":"WK-1","serialNumber":"SWK01",
      "status":"REGISTERED","registrationNumber":"6000<1>","fdoId":"FN-9","registrationDate":
      "2026-01-02T03:04:05","shiftNumber":3,"data":{"service":{"regInfo":{"org":{"inn":"123456789012"}}}}})"));
  CallResult open = Call(u"Open", {addin_host::Empty()});
  EXPECT_TRUE(BoolOf(open.ret));
  EXPECT_EQ(TextOf(open.params[0]).size(), 38u);
  CallResult test = Call(u"DeviceTest", {addin_host::Empty(), addin_host::Empty()});
  EXPECT_TRUE(BoolOf(test.ret));
  // DeviceTest writes model, serial number and status as "model serial: status" and leaves its
  // second parameter empty.
  EXPECT_EQ(TextOf(test.params[0]), "WK-1 SWK01: REGISTERED");
  EXPECT_EQ(test.params[1].vt, platform::VTYPE_EMPTY);

  size_t from = Log().size();
  CallResult data = Call(u"GetDataKKT", {W("{ID}"), addin_host::Empty()});
  EXPECT_TRUE(BoolOf(data.ret));
  std::string want =
      R"(<?xml version="1.0" encoding="UTF-8" ?><Parameters KKTNumber="6000&lt;1&gt;" KKTSerialNumber="SWK01")"
      R"( Fiscal="true" FFDVersionFN="WK-1" FFDVersionKKT="WK-1" FNSerialNumber="FN-9")"
      R"( DateTime="2026-01-02T03:04:05" OrganizationName="" VATIN="123456789012" AddressSettle="")"
      R"( PlaceSettle="" TaxVariant="0,1,2,3,4,5" OfflineMode="false" DataEncryption="false")"
      R"( ServiceSign="true" SaleExcisableGoods="true" SignOfGambling="true" SignOfLottery="true")"
      R"( BSOSing="true" CalcOnlineSign="false" PrinterAutomatic="false" AutomaticMode="false")"
      R"( ReasonCode="0" OFDOrganizationName="" OFDVATIN="" FNSWebSite="" SenderEmail="" />)";
  // The whole document is compared, so attribute order and escaping both matter; 6000<1> arrives
  // as 6000&lt;1&gt;.
  EXPECT_EQ(TextOf(data.params[1]), want);
  // The log holds only the frame, whose opening line carries the device id, and the document line.
  EXPECT_EQ(LogSince(from), (std::vector<std::string>{"GetDataKKT (DeviceID: {ID}) {",
                                                      "TableParametersKKT: " + want, "}"}));

  // A lower-case status must give Fiscal="false".
  fake.Set("GET", "/api/v1/status", RestFake::Ok(R"({"model":"WK-1","serialNumber":"S","status":"registered",
      "registrationNumber":"1","fdoId":"2","registrationDate":"3","data":{"service":{"regInfo":{"org":{"inn":"4"}}}}})"));
  data = Call(u"GetDataKKT", {W(""), addin_host::Empty()});
  EXPECT_NE(TextOf(data.params[1]).find(R"(Fiscal="false")"), std::string::npos);
}

TEST_F(KktTest, ServiceDownReportsErrorsWhereTheReplyHasNoError) {
  verolin::testkit::LoopbackPort nobody;  // held, so nobody listens there
  // With the port set there, each request the add-in makes fails to connect.
  Set(u"Port", unt::Utf8ToUtf16(nobody.text()));
  // Clearing the errors reported so far means the count of two below comes from this test alone.
  s->connection.Clear();
  // An unreachable service gives the fixed text hm... for the version.
  EXPECT_EQ(TextOf(Call(u"GetVersion").ret), "hm...");
  EXPECT_FALSE(BoolOf(Call(u"Open", {W("unchanged")}).ret));
  CallResult last = Call(u"GetLastError", {addin_host::Empty()});
  EXPECT_FALSE(BoolOf(last.ret));
  // GetLastError itself returns false, and its text is the reply-parse message, since no reply
  // carried an error.
  EXPECT_EQ(TextOf(last.params[0]), "Проблема разбора ответа драйвера");
  // By this point two errors have reached the host, the first with code 1006 and the class name as
  // its source.
  ASSERT_EQ(s->connection.errors().size(), 2u);
  EXPECT_EQ(s->connection.errors()[0].code, 1006);
  EXPECT_EQ(s->connection.errors()[0].source, u"TAddInNTolvena");
  CallResult test = Call(u"DeviceTest", {addin_host::Empty(), addin_host::Empty()});
  EXPECT_FALSE(BoolOf(test.ret));
  // DeviceTest then reports Unknown error in its description parameter.
  EXPECT_EQ(TextOf(test.params[0]), "Unknown error");
}

TEST_F(KktTest, AdditionalActions) {
  CallResult actions = Call(u"GetAdditionalActions", {addin_host::Empty()});
  EXPECT_NE(TextOf(actions.params[0]).find(R"(<Action Name="PrintZReport" Caption="Снять Z-Отчет"/>)"),
            std::string::npos);
  fake.Set("GET", "/api/v1/shift/close", RestFake::Refused("Смена уже закрыта"));
  fake.Set("GET", "/api/v1/shift/report/x", RestFake::Ok("null"));
  // The Z report fails because the shift close is refused, while the X report succeeds. An unknown
  // action name returns true and sends nothing, as the request list of only two lines shows.
  EXPECT_FALSE(BoolOf(Call(u"DoAdditionalAction", {W("PrintZReport")}).ret));
  EXPECT_TRUE(BoolOf(Call(u"DoAdditionalAction", {W("PrintXReport")}).ret));
  EXPECT_TRUE(BoolOf(Call(u"DoAdditionalAction", {W("Other")}).ret));
  EXPECT_EQ(fake.Lines(), (std::vector<std::string>{"GET /api/v1/shift/close",
                                                    "GET /api/v1/shift/report/x"}));

  // The settings page goes to xdg-open as one argument; a stand-in records it.
  std::filesystem::path bin = dir.path() / "bin", record = dir.path() / "opened";
  std::filesystem::create_directories(bin);
  {
    std::ofstream script(bin / "xdg-open");
    // The stub writes its argument count and first argument to a temporary file and then renames
    // it, so the poll below never reads a half-written record.
    script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record.string() << ".tmp'\n"
           << "mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
  }
  // The stub must be executable and come first in PATH for the add-in to run it instead of any
  // other xdg-open.
  chmod((bin / "xdg-open").c_str(), 0755);
  std::string old_path = getenv("PATH");
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  EXPECT_TRUE(BoolOf(Call(u"DoAdditionalAction", {W("OpenECRSettings")}).ret));
  // The poll waits up to 100 × 50 ms, 5 s in all, for the record to appear.
  for (int i = 0; i < 100 && !std::filesystem::exists(record); ++i) usleep(50000);
  // The expected 1|… means exactly one argument: the settings page on the fake service's port.
  EXPECT_EQ(driver_test::ReadFile(record), "1|http://127.0.0.1:" + fake.port_text() + "/");

  // An xdg-open the system cannot run is a failed action, not a success.
  { std::ofstream(bin / "xdg-open", std::ios::trunc) << "not a program\n"; }
  // Rewriting the stub keeps its mode 0755, so it is still found first on PATH; only its content
  // changes.
  EXPECT_FALSE(BoolOf(Call(u"DoAdditionalAction", {W("OpenECRSettings")}).ret));
  // Only EXPECT checks come before this line, so PATH is restored even when one of them fails.
  setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace kkt_test
