// The cash, line-length and printer methods of the fiscal-registrar add-in.

#include <limits>

#include "addins/fiscal_registrar/fr_test_support.h"
#include "addins/unt/utf.h"
#include "testing/loopback_port.h"

namespace fr_test {
namespace {

// The status is lower-cased in its ASCII letters and must then equal on or off exactly, so ON, Off
// and off pass. Empty text, another word, a leading blank, path segments, a query string and a
// Cyrillic look-alike letter all return false and send nothing. The log for a false result closes
// with Bad} in place of }.
TEST_F(FiscalRegistrarTest, PrinterStatusSendsOnlyOnOrOff) {
  fake.Set("GET", "/api/v1/settings/printer/on", RestFake::Ok("null"));
  fake.Set("GET", "/api/v1/settings/printer/off", RestFake::Ok("null"));
  struct Case {
    std::string status;
    const char* request;  // null: nothing is sent
    bool result;
  } cases[] = {
      {"ON", "GET /api/v1/settings/printer/on", true},
      {"Off", "GET /api/v1/settings/printer/off", true},
      {"off", "GET /api/v1/settings/printer/off", true},
      {"", nullptr, false},
      {"yes", nullptr, false},
      {" on", nullptr, false},
      {"on/../../shift/close", nullptr, false},
      {"on?x=1", nullptr, false},
      {"оn", nullptr, false},  // a Cyrillic о
  };
  for (const Case& c : cases) {
    fake.ClearRequests();
    size_t from = Log().size();
    EXPECT_EQ(BoolOf(Call(u"PrinterStatus", {W("D1"), W(c.status)}).ret), c.result) << c.status;
    // The expected list is a single request or none, so a second request, or any request for a
    // rejected text, fails the check.
    EXPECT_EQ(fake.Lines(), c.request ? std::vector<std::string>{c.request}
                                      : std::vector<std::string>{})
        << c.status;
    EXPECT_EQ(LogSince(from), (std::vector<std::string>{
                                  "PrinterStatus (DeviceID: D1, Status: " + c.status + ") {",
                                  c.result ? "}" : "Bad}"}));
  }
  // The service refusing the switch is a false result too.
  fake.Set("GET", "/api/v1/settings/printer/on", RestFake::Refused("не сохранено"));
  // The method is called here by its Cyrillic name. A refusal from the service only makes the
  // result false; the next check shows it leaves no connection error.
  EXPECT_FALSE(BoolOf(Call(u"СтатусПринтера", {W("D1"), W("on")}).ret));
  EXPECT_TRUE(s->connection.errors().empty());
}

// A success reply gives its LineLength. A refusal or an unreachable port gives 38 with no error. A
// success without LineLength gives false and one connection error, and its log closes with Bad}.
TEST_F(FiscalRegistrarTest, LineLengthFromTheServiceOr38) {
  struct Case {
    const char* name;
    RestFake::Reply reply;
    bool service_down;
    std::string result;  // the return value: a number, or "false" after a failure
    size_t errors;
  } cases[] = {
      {"default printer", RestFake::Ok(R"({"Printer":{"LineLength":42}})"), false, "42", 0},
      {"set to 32", RestFake::Ok(R"({"Printer":{"LineLength":32}})"), false, "32", 0},
      {"refused", RestFake::Refused("нет настроек"), false, "38", 0},
      {"nothing listening", {}, true, "38", 0},
      {"no line length", RestFake::Ok(R"({"Printer":{}})"), false, "false", 1},
  };
  // The port stays bound for the whole test, so a Port setting that points at it reaches no
  // service. Each case sets Port again, because the case before may have moved it.
  verolin::testkit::LoopbackPort nobody;  // held, so nobody listens there
  for (const Case& c : cases) {
    if (c.service_down) {
      Set(u"Port", unt::Utf8ToUtf16(nobody.text()));
    } else {
      Set(u"Port", unt::Utf8ToUtf16(fake.port_text()));
      fake.Set("GET", "/api/v1/settings", c.reply);
    }
    // Errors are cleared for each case, so the count checked below belongs to this call alone.
    s->connection.Clear();
    size_t from = Log().size();
    CallResult r = Call(u"ПолуитьШиринуСтроки", {W("D1")});
    // An I4 is shown in decimal, and anything else is read as a Boolean, which is how the failing
    // case shows false.
    std::string shown = r.ret.vt == platform::VTYPE_I4 ? std::to_string(r.ret.Value.lVal)
                                                       : (BoolOf(r.ret) ? "true" : "false");
    EXPECT_EQ(shown, c.result) << c.name;
    EXPECT_EQ(s->connection.errors().size(), c.errors) << c.name;
    std::vector<std::string> log = LogSince(from);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "GetLineLength (DeviceID: D1) {");
    // The entry line comes first, and the block closes with Bad} exactly when the case expects a
    // connection error.
    EXPECT_EQ(log.back(), c.errors ? "Bad}" : "}") << c.name;
  }
}

// The amount goes to 4 places with its sign; the entry line shows it with 2.
TEST_F(FiscalRegistrarTest, CashInOutcomeSendsTheAmountToFourPlaces) {
  // Rounding traced through the cases: 12.34567 is sent as 12.3457 and logged as 12.35. The exact
  // binary half 0.03125 becomes 0.0312, its even neighbour. The text 0,00005 is read with the
  // comma as the decimal point and sent as 0.0001. Text that is no number, such as много, is
  // logged as typed.
  struct Case {
    T1CVariant amount;
    RestFake::Reply reply;
    bool result;
    const char* body;  // null: nothing is sent
    const char* shown;
  } cases[] = {
      {I4(1500), RestFake::Ok("null"), true, "{\n  \"cash\": 1500.0\n}", "1500.00"},
      {R8(-200), RestFake::Ok("null"), true, "{\n  \"cash\": -200.0\n}", "-200.00"},
      {R8(12.34567), RestFake::Ok("null"), true, "{\n  \"cash\": 12.3457\n}", "12.35"},
      {R8(2.71828), RestFake::Ok("null"), true, "{\n  \"cash\": 2.7183\n}", "2.72"},
      // Rounded on the double's exact value, the same in both builds: the doubles nearest to
      // 1.00005, 0.00005 and 2.00015 lie just above the half.
      {R8(1.00005), RestFake::Ok("null"), true, "{\n  \"cash\": 1.0001\n}", "1.00"},
      {R8(0.00005), RestFake::Ok("null"), true, "{\n  \"cash\": 0.0001\n}", "0.00"},
      {R8(2.00015), RestFake::Ok("null"), true, "{\n  \"cash\": 2.0002\n}", "2.00"},
      {R8(-1.00005), RestFake::Ok("null"), true, "{\n  \"cash\": -1.0001\n}", "-1.00"},
      {R8(0.03125), RestFake::Ok("null"), true, "{\n  \"cash\": 0.0312\n}", "0.03"},  // a half
      {R8(10), RestFake::Ok("null"), true, "{\n  \"cash\": 10.0\n}", "10.00"},
      {R8(0.1), RestFake::Ok("null"), true, "{\n  \"cash\": 0.1\n}", "0.10"},
      {W("0,00005"), RestFake::Ok("null"), true, "{\n  \"cash\": 0.0001\n}", "0.00"},
      {R8(0), RestFake::Refused("Сумма должна быть больше нуля"), false, "{\n  \"cash\": 0.0\n}",
       "0.00"},
      {W("много"), RestFake::Ok("null"), false, nullptr, "много"},
      // No number JSON can carry, and none the fixed point can hold: nothing is sent.
      {W("nan"), RestFake::Ok("null"), false, nullptr, "nan"},
      {W("-inf"), RestFake::Ok("null"), false, nullptr, "-inf"},
      {R8(std::numeric_limits<double>::infinity()), RestFake::Ok("null"), false, nullptr, "inf"},
      {R8(1e15), RestFake::Ok("null"), false, nullptr, "1000000000000000.00"},
  };
  for (const Case& c : cases) {
    // The reply is set for each case, so the zero amount meets a refusal while the other amounts
    // are accepted.
    fake.Set("POST", "/api/v1/cashInOut", c.reply);
    fake.ClearRequests();
    s->connection.Clear();
    size_t from = Log().size();
    CallResult r = Call(u"CashInOutcome", {W("D1"), c.amount});
    EXPECT_EQ(BoolOf(r.ret), c.result) << c.shown;
    // When a body is sent, no host error may be recorded. This holds even for the refused zero,
    // which still sends its body and returns false.
    if (c.body != nullptr) {
      EXPECT_EQ(OnlyBody(), c.body);
      EXPECT_TRUE(s->connection.errors().empty());
    } else {
      // For NaN, the infinities, 1e15 and unreadable text, no request may be made, and exactly one
      // connection error with code 1006 must be recorded.
      EXPECT_TRUE(fake.requests().empty());
      ASSERT_EQ(s->connection.errors().size(), 1u) << c.shown;
      EXPECT_EQ(s->connection.errors()[0].code, 1006);
    }
    std::vector<std::string> log = LogSince(from);
    ASSERT_FALSE(log.empty());
    // The entry line is written even when nothing can be sent: 1e15 shows with two decimals and
    // unreadable text shows as given.
    EXPECT_EQ(log.front(), "CashInOutcome (DeviceID: D1, Amount: " + std::string(c.shown) + ") {");
    EXPECT_EQ(log.back(), c.result ? "}" : "Bad}");
  }
}

}  // namespace
}  // namespace fr_test
