/*
 * Tests TDriver through TestDriver against a RestFake service on a loopback port, checking
 * results, the log file's lines and the errors the host connection received. Point aims a driver
 * at the fake and sets its log folder to a temporary directory, so Log reads TestDriver.log there.
 * The cases cover HttpGetPost's mapping of statuses to replies, the address checks made before any
 * request, Frame's entry, exit and error lines, and each shared device method. Both DriverKind
 * variants are run where their behaviour differs.
 */
#include "addins/driver/driver.h"

#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "addins/driver/documents.h"
#include "addins/driver/driver_test_support.h"
#include "addins/unt/utf.h"
#include "testing/loopback_port.h"
#include "testing/rest_fake/rest_fake.h"

namespace driver {
namespace {

using driver_test::kPresetKind;
using driver_test::kServiceBodyKind;
using driver_test::LogLines;
using driver_test::TempFolder;
using driver_test::TestDriver;
using testkit::RestFake;

class DriverTest : public ::testing::Test {
 protected:
  // A driver pointed at the fake, logging into the temporary folder.
  void Point(TestDriver& d) {
    // FIP is set explicitly so UseServiceAddress keeps it. FPort is the fake's port, not the 8900
    // fallback.
    d.FIP = "127.0.0.1";
    d.FPort = fake.port_text();
    d.FLogIsEnabled = true;
    d.FLogPath = dir.str();
  }
  std::vector<std::string> Log() { return LogLines(dir.path() / "TestDriver.log"); }

  RestFake fake;
  TempFolder dir;
};

TEST_F(DriverTest, HttpGetPostMapsStatusesToReplies) {
  // The two kinds are compared on what a status 400 becomes.
  TestDriver kkt(kServiceBodyKind), fr(kPresetKind);
  Point(kkt);
  Point(fr);
  fake.Set("GET", "/ok", RestFake::Ok(R"("1.2.5")"));
  fake.Set("GET", "/refused", RestFake::Refused("Смена закрыта"));
  RestFake::Reply truncated;
  // Content-Length promises 90 bytes but only 15 follow, so body_complete is false and even a 200
  // gives the preset failure reply.
  truncated.raw = "HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n{\"status\":true}";
  fake.Set("GET", "/truncated", truncated);
  RestFake::Reply truncated_refusal = truncated;
  // Offset 9 skips "HTTP/1.1 " and turns the six characters "200 OK" into "400 Bad Request". The
  // result is an incomplete refusal, which gives the preset input-error reply even for the
  // service-body kind.
  truncated_refusal.raw.replace(9, 6, "400 Bad Request");
  fake.Set("GET", "/truncated-refusal", truncated_refusal);

  std::string ok = RestFake::Ok(R"("1.2.5")").body;
  std::string refusal = RestFake::Refused("Смена закрыта").body;
  EXPECT_EQ(kkt.HttpGetPost("GET", "/ok", ""), ok);
  EXPECT_EQ(fr.HttpGetPost("GET", "/ok", ""), ok);
  EXPECT_EQ(kkt.HttpGetPost("GET", "/refused", ""), refusal);
  EXPECT_EQ(fr.HttpGetPost("GET", "/refused", ""), kPresetInputErrorReply);
  // A route with no reply set on the fake gives the preset failure reply.
  EXPECT_EQ(kkt.HttpGetPost("GET", "/unknown", ""), kPresetFailureReply);
  EXPECT_EQ(kkt.HttpGetPost("GET", "/truncated", ""), kPresetFailureReply);
  EXPECT_EQ(kkt.HttpGetPost("GET", "/truncated-refusal", ""), kPresetInputErrorReply);
  // Seven calls and seven requests: every address here was valid, so each call reached the fake.
  EXPECT_EQ(fake.requests().size(), 7u);
}

TEST_F(DriverTest, FirstRequestStoresTheAddressFallbacks) {
  // Not pointed at the fake. The fallbacks are stored before the exchange, whatever the exchange
  // then yields.
  TestDriver d;
  d.HttpGetPost("GET", "/api/v1/version", "");
  EXPECT_EQ(d.FIP, "127.0.0.1");
  EXPECT_EQ(d.FPort, "8900");
}

TEST_F(DriverTest, SettingsThatAreNoAddressSendNothing) {
  struct Case {
    const char* ip;
    std::string port;
  } cases[] = {
      {"127.0.0.1\r\nX-Injected: 1", fake.port_text()},
      {"127.0.0.1/evil?", fake.port_text()},
      {"user:pass@127.0.0.1", fake.port_text()},
      {"127.0.0.1", fake.port_text() + "/x"},
      {"127.0.0.1", "0"},
      {"127.0.0.1", "70000"},
      {"127.0.0.1", " " + fake.port_text()},
  };
  for (const Case& c : cases) {
    TestDriver d;
    d.FIP = c.ip;
    d.FPort = c.port;
    // Each case fails the host or the port check, so HttpGetPost returns the failure reply without
    // connecting. The streamed ip and port name the failing case.
    EXPECT_EQ(d.HttpGetPost("GET", "/api/v1/status", ""), kPresetFailureReply) << c.ip << c.port;
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(DriverTest, FrameWritesEntryAndExitLines) {
  TestDriver d;
  Point(d);
  EXPECT_EQ(d.Frame("Ok {", [] { return unt::Variant(true); }), unt::Variant(true));
  EXPECT_EQ(d.Frame("No {", [] { return unt::Variant(false); }), unt::Variant(false));
  // An int32 0 reads as false through Truthy, so its exit line is "Bad}" although the body did not
  // fail.
  EXPECT_EQ(d.Frame("Len {", [] { return unt::Variant(int32_t{0}); }), unt::Variant(int32_t{0}));
  // An exit that returns nullopt writes nothing after "Quiet...".
  d.Frame("Quiet...", [] { return unt::Variant(true); }, [](const unt::Variant&) {
    return std::optional<std::string>();
  });
  EXPECT_EQ(Log(), (std::vector<std::string>{"Ok {", "}", "No {", "Bad}", "Len {", "Bad}",
                                             "Quiet..."}));
  // A false or zero result is not a failure; only exceptions reach ErrorHandler.
  EXPECT_TRUE(d.connection.errors().empty());
}

TEST_F(DriverTest, GuardReportsTheFailureOnce) {
  TestDriver d;
  Point(d);
  unt::Variant out = "kept";
  // What the body wrote before throwing is kept; Frame undoes nothing.
  unt::Variant result = d.Frame("Fails (DeviceID: 7) {", [&]() -> unt::Variant {
    out = "written before";
    throw std::runtime_error("member \"data\" not found in the reply");
  });
  EXPECT_EQ(result, unt::Variant(false));
  EXPECT_EQ(out, unt::Variant("written before"));
  ASSERT_EQ(d.connection.errors().size(), 1u);
  const auto& e = d.connection.errors()[0];
  // 1006 is the code with which ADDIN_E_FAIL reaches the connection. The source is
  // kDriverClassName as UTF-16.
  EXPECT_EQ(e.code, 1006);
  EXPECT_EQ(e.source, u"TAddInNTolvena");
  EXPECT_EQ(unt::Utf16ToUtf8(e.description), "member \"data\" not found in the reply");
  EXPECT_EQ(e.status, 0);
  // The error line comes before the exit line, and the exit is "Bad}" because the guard's false
  // reads as false.
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "Fails (DeviceID: 7) {",
                       "    Error: member \"data\" not found in the reply", "Bad}"}));
}

TEST_F(DriverTest, RefusalsAreLoggedByTheServiceBodyKindOnly) {
  TestDriver kkt(kServiceBodyKind), fr(kPresetKind);
  Point(kkt);
  Point(fr);
  Json refused = ParseReply(RestFake::Refused("Нет смены").body);
  kkt.LogRefusal(refused);
  // A custom prefix replaces "    Error: " exactly as given.
  kkt.LogRefusal(refused, "    error: ");
  // The kPresetKind driver does not log refusals, so it adds no line.
  fr.LogRefusal(refused);
  EXPECT_EQ(Log(), (std::vector<std::string>{"    Error: Нет смены", "    error: Нет смены"}));
  // A refusal without "error" (the preset replies) is a failure where it is logged.
  EXPECT_THROW(kkt.LogRefusal(ParseReply(kPresetFailureReply)), std::runtime_error);
  // That kind never reads "error", so the same reply does not throw there.
  fr.LogRefusal(ParseReply(kPresetFailureReply));
}

TEST_F(DriverTest, LoggingOffWritesNothingAndAnEmptyFolderTakesTheDefault) {
  TestDriver off;
  off.FLogPath = dir.str();
  // With logging off, WriteLog returns before any folder or file is touched.
  off.WriteLog("x");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "TestDriver.log"));

  // LocalAppDataFolder follows LOCALAPPDATA here, as the expectation on FLogPath shows.
  setenv("LOCALAPPDATA", dir.str().c_str(), 1);
  TestDriver on;
  on.FLogIsEnabled = true;
  on.WriteLog("first");
  // The empty folder was replaced by the default and stored in the field.
  EXPECT_EQ(on.FLogPath, dir.str());
  EXPECT_EQ(Log(), std::vector<std::string>{"first"});
  unsetenv("LOCALAPPDATA");
}

TEST_F(DriverTest, DestroyIsLogged) {
  {
    TestDriver d;
    // Destruction writes "Destroy..." through WriteLog while logging is still on.
    Point(d);
  }
  EXPECT_EQ(Log(), std::vector<std::string>{"Destroy..."});
}

TEST_F(DriverTest, CredentialsArePostedOnceAllThreeAreKnownToTheCurrentAddress) {
  // A second fake on another port shows where the posts go once Port changes.
  RestFake other;
  fake.Set("POST", "/api/v1/settings", RestFake::Ok("null"));
  other.Set("POST", "/api/v1/settings", RestFake::Ok("null"));
  TestDriver d;
  d.FLogIsEnabled = true;
  d.FLogPath = dir.str();
  auto set = [&](const char* name, const std::string& value) {
    unt::Variant n = name, v = value;
    EXPECT_EQ(d.MSetParameter(n, v), unt::Variant(true));
  };
  set("Port", fake.port_text());
  set("SerialNumber", "SN-01");
  set("Password", "p&ss");
  // Port, SerialNumber and Password alone post nothing, because PinCode is still empty.
  EXPECT_TRUE(fake.requests().empty());
  set("PinCode", "1234");
  set("IP", "localhost");
  set("ip", "10.9.9.9");  // names are compared with regard to case
  set("Port", other.port_text());

  auto first = fake.requests();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].Header("Host"), "127.0.0.1:" + fake.port_text());
  EXPECT_EQ(first[1].Header("Host"), "localhost:" + fake.port_text());
  EXPECT_EQ(first[2].Header("Host"), "localhost:" + fake.port_text());
  // The body as BodyText writes it: two-blank indentation, with the password's "&" sent as it is.
  EXPECT_EQ(first[0].body,
            "{\n  \"SerialNumber\": \"SN-01\",\n  \"Password\": \"p&ss\",\n  \"PinCode\": \"1234\"\n}");
  // The last Port change sends a fourth post to the other fake, still with host localhost.
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].Header("Host"), "localhost:" + other.port_text());
  EXPECT_EQ(d.FIP, "localhost");

  // Secrets are masked whatever the case of the name; other values are shown as given.
  unt::Variant n = "PASSWORD", v = "visible?";
  d.MSetParameter(n, v);
  std::vector<std::string> log = Log();
  // log[0] is the Port line. The serial number is shown, while both secrets are masked.
  EXPECT_EQ(log[1], "SetParameter (Name: SerialNumber, Value: SN-01) {}");
  EXPECT_EQ(log[2], "SetParameter (Name: Password, Value: ***) {}");
  EXPECT_EQ(log[3], "SetParameter (Name: PinCode, Value: ***) {}");
  EXPECT_EQ(log.back(), "SetParameter (Name: PASSWORD, Value: ***) {}");
  // "PASSWORD" matched no setting exactly, so the stored password is unchanged.
  EXPECT_EQ(d.FPasswd, "p&ss");
}

TEST_F(DriverTest, LogIsEnabledReadsABoolean) {
  TestDriver d;
  unt::Variant n = "LogIsEnabled", yes = "true", bad = "maybe";
  d.MSetParameter(n, yes);
  EXPECT_TRUE(d.FLogIsEnabled);
  // ToBool cannot read "maybe", so the guard reports one error and the result is false.
  EXPECT_EQ(d.MSetParameter(n, bad), unt::Variant(false));
  EXPECT_EQ(d.connection.errors().size(), 1u);
}

TEST_F(DriverTest, GetParametersTakesTheServiceCredentialsAndEscapesThem) {
  // The expected log path shows the surrounding blanks removed; its angle brackets must come out
  // escaped in the document.
  setenv("LOCALAPPDATA", "  /data/<app>  ", 1);
  TestDriver d;
  Point(d);
  fake.Set("GET", "/api/v1/settings",
           RestFake::Ok(R"({"Ecr":{"SerialNumber":"SN\"1","Password":"a&b","PinCode":"'9'"}})"));
  unt::Variant table;
  EXPECT_EQ(d.MGetParameters(table), unt::Variant(true));
  // The document must equal SettingsDocument built from the raw values the service returned, so
  // the escaping happens only inside SettingsDocument.
  EXPECT_EQ(table.ToText(), SettingsDocument("SN\"1", "a&b", "'9'", "/data/<app>"));
  EXPECT_NE(table.ToText().find(R"(DefaultValue="a&amp;b")"), std::string::npos);
  EXPECT_NE(table.ToText().find(R"(DefaultValue="/data/&lt;app&gt;")"), std::string::npos);
  EXPECT_EQ(d.FPasswd, "a&b");

  // A refusal keeps the fields; the document still comes back.
  fake.Set("GET", "/api/v1/settings", RestFake::Refused("нет"));
  // FPasswd is changed here to show that a refusal keeps whatever the field holds.
  d.FPasswd = "mine";
  EXPECT_EQ(d.MGetParameters(table), unt::Variant(true));
  EXPECT_NE(table.ToText().find(R"(DefaultValue="mine")"), std::string::npos);
  unsetenv("LOCALAPPDATA");
}

TEST_F(DriverTest, SettingsDocumentIsOneExactLine) {
  // The exact strings pin the indentation blanks and the absence of line breaks.
  EXPECT_EQ(
      SettingsDocument("S", "P", "C", "/l"),
      R"(<?xml version="1.0" encoding="UTF-8" ?><Settings>    <Page Caption="Параметры подключения">)"
      R"(        <Group Caption="Параметры оператора">)"
      R"(            <Parameter Name="SerialNumber" Caption="Заводской номер" TypeValue="String" DefaultValue="S"/>)"
      R"(            <Parameter Name="Password" Caption="Пароль" TypeValue="String" DefaultValue="P"/>)"
      R"(            <Parameter Name="PinCode" Caption="Пин-код" TypeValue="String" DefaultValue="C"/>)"
      R"(        </Group>    </Page>    <Page Caption="Дополнительно">)"
      R"(        <Group Caption="Параметры подключения">)"
      R"(            <Parameter Name="IP" Caption="IP адрес ККМ" TypeValue="String" DefaultValue="127.0.0.1"/>)"
      R"(            <Parameter Name="Port" Caption="Порт" TypeValue="String" DefaultValue="8900"/>)"
      R"(        </Group>        <Group Caption="Журнал операций">)"
      R"(            <Parameter Name="LogIsEnabled" Caption="Вести логирование" TypeValue="Boolean" DefaultValue="false"/>)"
      R"(            <Parameter Name="LogPath" Caption="Путь к файлу" TypeValue="String" DefaultValue="/l"/>)"
      R"(        </Group>    </Page></Settings>)");
  EXPECT_EQ(ActionsDocument(),
            R"(<?xml version="1.0" encoding="UTF-8" ?><Actions>)"
            R"(     <Action Name="PrintXReport" Caption="Снять X-Отчет"/>)"
            R"(     <Action Name="PrintZReport" Caption="Снять Z-Отчет"/>)"
            R"(     <Action Name="OpenECRSettings" Caption="Открыть настройки ККМ"/></Actions>)");
}

TEST_F(DriverTest, OpenGivesANewBracedIdentifierOnSuccess) {
  TestDriver d;
  Point(d);
  // Any successful envelope opens; the data itself is not read.
  fake.Set("GET", "/api/v1/status", RestFake::Ok("{}"));
  unt::Variant a, b;
  EXPECT_EQ(d.MGetOpen(a), unt::Variant(true));
  EXPECT_EQ(d.MGetOpen(b), unt::Variant(true));
  // Version digit 4 and a variant digit of 8, 9, A or B, as NewDeviceID forces.
  std::regex guid(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})");
  EXPECT_TRUE(std::regex_match(a.ToText(), guid)) << a.ToText();
  EXPECT_NE(a, b);
  // Log()[0] is "GetOpen {", and the exit line repeats the new identifier.
  EXPECT_EQ(Log()[1], "DeviceID: " + a.ToText() + "}");

  fake.Set("GET", "/api/v1/status", RestFake::Refused("Касса не найдена"));
  unt::Variant c = "as given";
  // A refusal leaves the identifier as given, logs the service's error and ends with "Bad}".
  EXPECT_EQ(d.MGetOpen(c), unt::Variant(false));
  EXPECT_EQ(c, unt::Variant("as given"));
  std::vector<std::string> log = Log();
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"GetOpen {", "    Error: Касса не найдена", "Bad}"}));
}

TEST_F(DriverTest, DeviceTestDescribesTheRegisterOrTheRefusal) {
  TestDriver kkt(kServiceBodyKind), fr(kPresetKind);
  Point(kkt);
  Point(fr);
  fake.Set("GET", "/api/v1/status",
           RestFake::Ok(R"({"model":"WebKassa","serialNumber":"SWK0001","status":"REGISTERED"})"));
  unt::Variant description, demo = "untouched";
  EXPECT_EQ(kkt.MDeviceTest(description, demo), unt::Variant(true));
  // The data's model, serial number and status are joined as "model serial: status".
  EXPECT_EQ(description, unt::Variant("WebKassa SWK0001: REGISTERED"));
  EXPECT_EQ(demo, unt::Variant("untouched"));
  EXPECT_EQ(fr.MDeviceTest(description, demo), unt::Variant(true));
  // Only the kPresetKind driver clears DemoModeIsActivated; the other driver leaves it as given.
  EXPECT_EQ(demo, unt::Variant(""));

  fake.Set("GET", "/api/v1/status", RestFake::Refused("нет"));
  EXPECT_EQ(kkt.MDeviceTest(description, demo), unt::Variant(false));
  // The service-body kind returns the fake's own message, while the preset kind returns the
  // message of the preset input-error reply.
  EXPECT_EQ(description, unt::Variant("Bad Request"));
  EXPECT_EQ(fr.MDeviceTest(description, demo), unt::Variant(false));
  EXPECT_EQ(description, unt::Variant("Ошибка входных параметров"));

  // A null data has no model, so Text throws: the result is false and one error is reported.
  fake.Set("GET", "/api/v1/status", RestFake::Ok("null"));
  EXPECT_EQ(kkt.MDeviceTest(description, demo), unt::Variant(false));
  EXPECT_EQ(kkt.connection.errors().size(), 1u);
}

TEST_F(DriverTest, VersionAndLastError) {
  TestDriver d;
  Point(d);
  fake.Set("GET", "/api/v1/version", RestFake::Ok(R"("1.2.5")"));
  fake.Set("GET", "/api/v1/lastError", RestFake::Ok(R"("Смена не открыта")"));
  EXPECT_EQ(d.MGetVersion(), unt::Variant("1.2.5"));
  unt::Variant description;
  // The result is the reply's code, 200 here, not a Boolean.
  EXPECT_EQ(d.MGetLastError(description), unt::Variant(int32_t{200}));
  EXPECT_EQ(description, unt::Variant("Смена не открыта"));
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "GetVersion {", "1.2.5", "}", "GetLastError {",
                       "    ErrorDescription: Смена не открыта", "    [200], Смена не открыта",
                       "}"}));

  // The service gone: "hm..." and the fixed description with error 1006.
  verolin::testkit::LoopbackPort nobody;  // held, so nobody listens there
  // Nothing listens on that port, so each exchange gives the preset failure reply.
  d.FPort = nobody.text();
  // GetVersion gives up without throwing and reports nothing; the single error below comes from
  // GetLastError.
  EXPECT_EQ(d.MGetVersion(), unt::Variant("hm..."));
  EXPECT_EQ(d.MGetLastError(description), unt::Variant(false));
  EXPECT_EQ(description, unt::Variant(std::string(kReplyProblemText)));
  EXPECT_EQ(d.connection.errors().size(), 1u);

  // A body that is no JSON fails GetVersion through the guard, and its exit is still "}".
  fake.Set("GET", "/api/v1/version", {200, "<html>"});
  d.FPort = fake.port_text();
  EXPECT_EQ(d.MGetVersion(), unt::Variant(false));
  EXPECT_EQ(Log().back(), "}");
}

TEST_F(DriverTest, AdditionalActionsReturnTheActionsResult) {
  TestDriver d;
  Point(d);
  unt::Variant x = "PrintXReport", z = "PrintZReport", settings = "OpenECRSettings",
               other = "printxreport";
  EXPECT_EQ(d.MDoAdditionalAction(x), unt::Variant(true));
  // z_result is what the test driver's RunZReport returns, and it passes through Truthy.
  d.z_result = false;
  EXPECT_EQ(d.MDoAdditionalAction(z), unt::Variant(false));
  // Names match exactly: the lower-case name runs no report yet succeeds, as the counts show.
  EXPECT_EQ(d.MDoAdditionalAction(other), unt::Variant(true));
  EXPECT_EQ(d.x_reports, 1);
  EXPECT_EQ(d.z_reports, 1);
  EXPECT_EQ(d.MDoAdditionalAction(settings), unt::Variant(true));
  // The page address is built from the stored IP and port, with a trailing slash.
  EXPECT_EQ(d.browser.urls, std::vector<std::string>{"http://127.0.0.1:" + fake.port_text() + "/"});
  EXPECT_EQ(Log()[0], "DoAdditionalAction....");
  EXPECT_EQ(Log()[1], "    ActionName = PrintXReport");

  // The page of an address that is none is not opened.
  d.FIP = "bad host";
  EXPECT_EQ(d.MDoAdditionalAction(settings), unt::Variant(false));
  EXPECT_EQ(d.browser.urls.size(), 1u);
}

TEST_F(DriverTest, DescriptionAndClose) {
  TestDriver d;
  unt::Variant name, description, type, revision, integration, main_driver, url;
  EXPECT_EQ(d.MGetDescription(name, description, type, revision, integration, main_driver, url),
            unt::Variant(true));
  // The revision of the kind that TestDriver uses by default.
  EXPECT_EQ(revision, unt::Variant(int32_t{2005}));
  EXPECT_EQ(integration, unt::Variant(true));
  EXPECT_EQ(main_driver, unt::Variant(true));
  unt::Variant id = "{X}";
  // Close accepts any identifier and sends nothing to the service.
  EXPECT_EQ(d.MGetClose(id), unt::Variant(true));
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace driver
