// Shift, status, report, cash, drawer and line-length methods, through the test host.
#include <limits>

#include "addins/native_kkt/kkt_test_support.h"

namespace kkt_test {
namespace {

// Checks the shift, status, settlement-report, cash, drawer and line-length methods against the
// REST fake: the requests sent, their bodies, the outputs written back and the log lines. Five
// builds the five arguments of OpenShift, CloseShift and GetCurrentStatus, with 7 and 8 in the
// last two slots, so a test can see which outputs a call overwrites. Several tests clear the
// connection's errors first and then count exactly the errors their calls add.
std::vector<T1CVariant> Five(void*) {
  return {addin_host::Empty(), addin_host::Empty(), addin_host::Empty(), addin_host::I4(7),
          addin_host::I4(8)};
}

TEST_F(KktTest, OpenShiftStopsAtARefusal) {
  // A refused shift open still zeroes SessionNumber and DocumentNumber (7 and 8 become 0) and
  // fills the fixed output, and no status request follows.
  fake.Set("GET", "/api/v1/shift/open", RestFake::Refused("Смена уже открыта"));
  size_t from = Log().size();
  CallResult r = Call(u"OpenShift", Five(this));
  EXPECT_FALSE(BoolOf(r.ret));
  EXPECT_EQ(IntOf(r.params[3]), 0);
  EXPECT_EQ(IntOf(r.params[4]), 0);
  EXPECT_NE(TextOf(r.params[2]).find(R"(UrgentReplacementFN="false")"), std::string::npos);
  EXPECT_EQ(fake.Lines(), std::vector<std::string>{"GET /api/v1/shift/open"});
  std::vector<std::string> log = LogSince(from);
  // There are four lines: the entry line, with an empty DeviceID and InputParameters because both
  // arguments are Empty; the error; a results line not compared here; and "Bad}".
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "OpenShift (DeviceID: , InputParameters: ) {");
  EXPECT_EQ(log[1], "    Error: Смена уже открыта");
  EXPECT_EQ(log[3], "Bad}");
}

TEST_F(KktTest, ShiftNumbersFromTheStatus) {
  fake.Set("GET", "/api/v1/shift/open", RestFake::Ok("null"));
  fake.Set("GET", "/api/v1/shift/close", RestFake::Ok("null"));
  // With the shift closed at number 41, OpenShift reports SessionNumber 42 and DocumentNumber 0;
  // after that, an open shift 42 with document 17 gives CloseShift 42 and 18.
  fake.Set("GET", "/api/v1/status", RestFake::Ok(R"({"shiftNumber":41,"shiftDocumentNumber":17,"shiftOpen":false})"));
  CallResult open = Call(u"OpenShift", Five(this));
  EXPECT_TRUE(BoolOf(open.ret));
  EXPECT_EQ(IntOf(open.params[3]), 42);
  EXPECT_EQ(IntOf(open.params[4]), 0);
  fake.Set("GET", "/api/v1/status", RestFake::Ok(R"({"shiftNumber":42,"shiftDocumentNumber":17,"shiftOpen":true})"));
  CallResult close = Call(u"CloseShift", Five(this));
  EXPECT_TRUE(BoolOf(close.ret));
  EXPECT_EQ(IntOf(close.params[3]), 42);
  EXPECT_EQ(IntOf(close.params[4]), 18);
  // Each shift request is followed by exactly one status request.
  EXPECT_EQ(fake.Lines(), (std::vector<std::string>{"GET /api/v1/shift/open", "GET /api/v1/status",
                                                    "GET /api/v1/shift/close", "GET /api/v1/status"}));

  // GetCurrentStatus copies 17 into CheckNumber and 42 into SessionNumber, and reports
  // SessionState 2 for an open shift.
  CallResult status = Call(u"GetCurrentStatus", Five(this));
  EXPECT_EQ(IntOf(status.params[1]), 17);
  EXPECT_EQ(IntOf(status.params[2]), 42);
  EXPECT_EQ(IntOf(status.params[3]), 2);
  // A shiftNumber that is not a number, together with a closed shift, gives SessionNumber 1 and
  // SessionState 1.
  fake.Set("GET", "/api/v1/status", RestFake::Ok(R"({"shiftNumber":"x","shiftDocumentNumber":0,"shiftOpen":false})"));
  status = Call(u"GetCurrentStatus", Five(this));
  EXPECT_EQ(IntOf(status.params[2]), 1);
  EXPECT_EQ(IntOf(status.params[3]), 1);

  fake.Set("GET", "/api/v1/status", RestFake::Refused("нет"));
  status = Call(u"GetCurrentStatus", Five(this));
  // A refused status returns false and leaves SessionState at the host's 7, while StatusParameters
  // still receives the status XML.
  EXPECT_FALSE(BoolOf(status.ret));
  EXPECT_EQ(IntOf(status.params[3]), 7);
  EXPECT_NE(TextOf(status.params[4]).find("BacklogDocumentsCounter"), std::string::npos);

  // Null data and a number without successor end the call through the guard.
  s->connection.Clear();
  // A null reply fails GetCurrentStatus, and a shiftNumber of 2147483647 fails OpenShift, which
  // would have to report 2147483648; each call adds one error.
  fake.Set("GET", "/api/v1/status", RestFake::Ok("null"));
  EXPECT_FALSE(BoolOf(Call(u"GetCurrentStatus", Five(this)).ret));
  fake.Set("GET", "/api/v1/status", RestFake::Ok(R"({"shiftNumber":2147483647})"));
  EXPECT_FALSE(BoolOf(Call(u"OpenShift", Five(this)).ret));
  EXPECT_EQ(s->connection.errors().size(), 2u);
}

TEST_F(KktTest, ReportCashDrawerAndLineLength) {
  // Queue refuses only the first printString, so the first report fails; Set then accepts every
  // later print.
  fake.Queue("POST", "/api/v1/printString", RestFake::Refused("Принтер не отвечает"));
  EXPECT_FALSE(BoolOf(Call(u"ReportCurrentStatusOfSettlements", {W("d"), W("in"), W("out")}).ret));
  fake.Set("POST", "/api/v1/printString", RestFake::Ok("null"));
  EXPECT_TRUE(BoolOf(Call(u"ReportCurrentStatusOfSettlements", {W("d"), W("in"), W("out")}).ret));
  auto r = fake.requests();
  // There are three requests: one from the refused report and two from the accepted one, whose
  // last request prints "out".
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2].body, "{\n  \"print_text\": \"out\"\n}");

  fake.ClearRequests();
  fake.Set("POST", "/api/v1/cashInOut", RestFake::Ok("null"));
  // An R8 amount and an I4 amount are both sent as JSON numbers.
  EXPECT_TRUE(BoolOf(Call(u"CashInOutcome", {W("d"), W(""), addin_host::R8(1500.5)}).ret));
  EXPECT_TRUE(BoolOf(Call(u"CashInOutcome", {W("d"), W(""), addin_host::I4(-200)}).ret));
  r = fake.requests();
  EXPECT_EQ(r[0].body, "{\n  \"cash\": 1500.5\n}");
  EXPECT_EQ(r[1].body, "{\n  \"cash\": -200\n}");
  // The entry line is second to last, so a successful cash call writes nothing between its entry
  // line and "}".
  EXPECT_EQ(Log()[Log().size() - 2], "CashInOutcome (DeviceID: d, Amount: -200, InputParameters: ) {");

  fake.Set("GET", "/api/v1/opencashdrawer", RestFake::Ok("null"));
  EXPECT_TRUE(BoolOf(Call(u"OpenCashDrawer", {W("d")}).ret));
  fake.Set("GET", "/api/v1/settings", RestFake::Ok(R"({"Printer":{"LineLength":48}})"));
  EXPECT_EQ(IntOf(Call(u"GetLineLength", {W("d")}).ret), 48);
  fake.Set("GET", "/api/v1/settings", RestFake::Ok(R"({"Printer":{"LineLength":48.5}})"));
  // 48.5 is not a whole number, so the call returns the fallback 38.
  EXPECT_EQ(IntOf(Call(u"GetLineLength", {W("d")}).ret), 38);
  fake.Set("GET", "/api/v1/settings", RestFake::Refused("нет"));
  CallResult refused = Call(u"GetLineLength", {W("d")});
  // A refusal returns an empty variant, not false.
  EXPECT_EQ(refused.ret.vt, platform::VTYPE_EMPTY);
  EXPECT_EQ(Log().back(), "Bad}");
}

// JSON has no such numbers (they would go as null, read as 0), and the fixed point cannot hold
// the last: nothing is sent, error 1006.
TEST_F(KktTest, CashAmountsThatAreNotFiniteAreNeverSent) {
  fake.Set("POST", "/api/v1/cashInOut", RestFake::Ok("null"));
  const double inf = std::numeric_limits<double>::infinity();
  // The cases are the texts "nan" and "Infinity", negative infinity, and 1e300, which is finite
  // but too large for the fixed point. Each one adds exactly one error with code 1006.
  for (T1CVariant amount : {W("nan"), W("Infinity"), addin_host::R8(-inf), addin_host::R8(1e300)}) {
    s->connection.Clear();
    EXPECT_FALSE(BoolOf(Call(u"CashInOutcome", {W("d"), W(""), amount}).ret));
    ASSERT_EQ(s->connection.errors().size(), 1u);
    EXPECT_EQ(s->connection.errors()[0].code, 1006);
  }
  // None of the four amounts reached the fake.
  EXPECT_TRUE(fake.requests().empty());
  // Four places on the double's exact value: 1.00005 lies just above the half.
  EXPECT_TRUE(BoolOf(Call(u"CashInOutcome", {W("d"), W(""), addin_host::R8(1.00005)}).ret));
  EXPECT_EQ(fake.requests().back().body, "{\n  \"cash\": 1.0001\n}");
}

// The entry line's amount is the number the amount is read as (a text "1500,5" as 1500.5), in
// the general number format; a value that is no number shows its own text.
TEST_F(KktTest, CashEntryLineShowsTheAmountAsRead) {
  fake.Set("POST", "/api/v1/cashInOut", RestFake::Ok("null"));
  struct Case {
    T1CVariant amount;
    const char* shown;
    const char* body;  // nullptr: nothing is sent
  } cases[] = {
      {W("1500,5"), "1500.5", "{\n  \"cash\": 1500.5\n}"},
      {W(" -200 "), "-200", "{\n  \"cash\": -200\n}"},
      {addin_host::I4(100000), "100000", "{\n  \"cash\": 100000\n}"},
      {addin_host::R8(0.1), "0.1", "{\n  \"cash\": 0.1\n}"},
      {addin_host::R8(1.00005), "1.00005", "{\n  \"cash\": 1.0001\n}"},
      {addin_host::R8(1e15), "1e+15", nullptr},
      {W("много"), "много", nullptr},
  };
  for (const Case& c : cases) {
    fake.ClearRequests();
    size_t from = Log().size();
    CallResult r = Call(u"CashInOutcome", {W("d"), W("<in/>"), c.amount});
    // The call succeeds exactly when a body is expected; 1e15 is shown as 1e+15 but not sent, and
    // a text that is not a number is shown as given and sends nothing.
    EXPECT_EQ(BoolOf(r.ret), c.body != nullptr) << c.shown;
    std::vector<testkit::RecordedRequest> sent = fake.requests();
    ASSERT_EQ(sent.size(), c.body ? 1u : 0u) << c.shown;
    if (c.body) {
      EXPECT_EQ(sent[0].body, c.body);
    }
    std::vector<std::string> log = LogSince(from);
    ASSERT_FALSE(log.empty());
    // The entry line shows the amount as it was read: "1500,5" as 1500.5, " -200 " without its
    // spaces, and R8 1.00005 in full, although it is sent as 1.0001.
    EXPECT_EQ(log.front(), "CashInOutcome (DeviceID: d, Amount: " + std::string(c.shown) +
                               ", InputParameters: <in/>) {");
  }
}

}  // namespace
}  // namespace kkt_test
