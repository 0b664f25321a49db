// The KKT driver's log texts: the entry lines with their arguments, the shift and status lines,
// and the order of the lines of whole receipts.
#include "addins/native_kkt/kkt_test_support.h"

namespace kkt_test {
namespace {

using addin_host::Empty;
using addin_host::I4;

// Checks the exact text the driver writes to its log for each call, as read back from the log file
// through the fixture. Lines notes the log's length before a call and returns only what that call
// appended, so each check covers one call. That covers the entry line with its arguments, then any
// request bodies and results, then "}" on success or "Bad}" after a refusal. The REST fake's
// routes decide which calls succeed, and receipt checks compare the whole sequence in package
// order.
constexpr const char* kStatusParameters =
    R"(<?xml version="1.0" encoding="UTF-8"?><StatusParameters> <Parameters BacklogDocumentsCounter="0"/> </StatusParameters>)";
// The fixed output of CloseShift with zero counters; the log line of a closed shift carries it as
// OutputParameters.
constexpr const char* kCloseShiftOutput =
    R"(<?xml version="1.0" encoding="UTF-8"?><OutputParameters> <Parameters NumberOfChecks="0" NumberOfDocuments="0" BacklogDocumentsCounter="0"/> </OutputParameters>)";

// Every line a call wrote.
class KktLogTest : public KktTest {
 protected:
  // Counting the lines before the call hides what SetUp and earlier calls wrote, because Log
  // rereads the whole file each time.
  std::vector<std::string> Lines(const std::u16string& method, std::vector<T1CVariant> params) {
    size_t from = Log().size();
    Call(method, std::move(params));
    return LogSince(from);
  }
};

// Only the CloseShift and GetCurrentStatus routes are set, because the other cases make no
// request: an empty CheckPackage root, a Document without children and a correction send nothing.
TEST_F(KktLogTest, EntryLinesCarryTheArguments) {
  fake.Set("GET", "/api/v1/shift/close", RestFake::Ok("null"));
  fake.Set("GET", "/api/v1/status", RestFake::Ok(R"({"shiftNumber":42,"shiftDocumentNumber":17})"));
  struct Case {
    std::u16string method;
    std::vector<T1CVariant> params;
    std::string entry;
  } cases[] = {
      // A double quote, not a colon, after InputParameters.
      {u"CloseShift", {W("d1"), W("<In/>"), Empty(), Empty(), Empty()},
       "CloseShift (DeviceID: d1, InputParameters\" <In/>) {"},
      {u"GetCurrentStatus", {W("d1"), Empty(), Empty(), Empty(), Empty()},
       "GetCurrentStatus (DeviceID: d1) {"},
      {u"ProcessCheck",
       {W("d1"), addin_host::Bool(platform::kHostTrue), W("<CheckPackage/>"), I4(0), I4(0), W(""),
        W("")},
       "ProcessCheck (DeviceID: d1, Electronically: True, DocumentPackage: <CheckPackage/>) {"},
      {u"PrintTextDocument", {W("d1"), W("<Document/>")},
       "PrintTextDocument (DeviceID: d1, DocumentPackage: <Document/>) {"},
      // The correction writes the receipt's method name.
      {u"ProcessCorrectionCheck", {W("d1"), W("<Correction/>"), Empty(), Empty(), Empty(), Empty()},
       "ProcessCheck (DeviceID: d1, CheckCorrectionPackage: <Correction/>) {"},
  };
  // Only the first and last lines are compared, since what lies between differs per method; at
  // least two lines must exist so that front and back are distinct.
  for (const Case& c : cases) {
    std::vector<std::string> lines = Lines(c.method, c.params);
    ASSERT_GE(lines.size(), 2u) << c.entry;
    EXPECT_EQ(lines.front(), c.entry);
    EXPECT_EQ(lines.back(), "}") << c.entry;
  }
}

// CloseShift logs the status's shiftDocumentNumber plus one (17 gives DocumentNumber 18), while
// GetCurrentStatus logs 17 as it is and SessionState 2 for an open shift.
TEST_F(KktLogTest, ShiftAndStatusLinesOnSuccessAndRefusal) {
  fake.Set("GET", "/api/v1/shift/close", RestFake::Ok("null"));
  fake.Set("GET", "/api/v1/status",
           RestFake::Ok(R"({"shiftNumber":42,"shiftDocumentNumber":17,"shiftOpen":true})"));
  EXPECT_EQ(Lines(u"CloseShift", {W("d1"), W("in"), Empty(), Empty(), Empty()}),
            (std::vector<std::string>{
                "CloseShift (DeviceID: d1, InputParameters\" in) {",
                std::string("SessionNumber: 42, DocumentNumber: 18, OutputParameters: ") +
                    kCloseShiftOutput,
                "}"}));
  EXPECT_EQ(Lines(u"GetCurrentStatus", {W("d1"), I4(7), I4(3), I4(1), Empty()}),
            (std::vector<std::string>{
                "GetCurrentStatus (DeviceID: d1) {",
                std::string("SessionNumber: 42, DocumentNumber: 17, SessionState: 2, "
                            "StatusParameters: ") +
                    kStatusParameters,
                "}"}));
  // Refused: the error, then the line with the values the host passed in.
  fake.Set("GET", "/api/v1/status", RestFake::Refused("Касса недоступна"));
  // The host's arguments 7, 3 and 1 (CheckNumber, SessionNumber and SessionState in parameter
  // order) come back as DocumentNumber 7, SessionNumber 3 and SessionState 1, and StatusParameters
  // still carries the zero-counter XML.
  EXPECT_EQ(Lines(u"GetCurrentStatus", {W("d1"), I4(7), I4(3), I4(1), Empty()}),
            (std::vector<std::string>{
                "GetCurrentStatus (DeviceID: d1) {", "    Error: Касса недоступна",
                std::string("SessionNumber: 3, DocumentNumber: 7, SessionState: 1, "
                            "StatusParameters: ") +
                    kStatusParameters,
                "Bad}"}));
}

// "{" and "}" stand around every child of the root, in package order; a refusal ends the
// child it happened in and the receipt.
TEST_F(KktLogTest, AWholeReceiptLog) {
  // The root has four children: Parameters; Positions with one fiscal item, a text line and a
  // barcode; an unknown Other; and Payments. Each child gets its own pair of braces in the log.
  const std::string package =
      R"(<CheckPackage><Parameters PaymentType="1"/><Positions>)"
      R"(<FiscalString Name="Хлеб" Tax="12" PriceWithDiscount="10" Quantity="1" DiscountSum="0"/>)"
      R"(<TextString Text="Спасибо"/><Barcode BarcodeType="QR" Barcode="https://x"/></Positions>)"
      R"(<Other/><Payments Cash="10" ElectronicPayment="0" Credit="0" AdvancePayment="0"/>)"
      R"(</CheckPackage>)";
  const std::string entry =
      "ProcessCheck (DeviceID: d1, Electronically: False, DocumentPackage: " + package + ") {";
  // The logged JSON bodies of ticket/open and of the first addItem; each one is a single log
  // element, although it spans several lines.
  const std::string open = "      Parameters {\n  \"ticket_type\": \"sale\"\n}";
  const std::string item =
      "      FiscalString {\n  \"name\": \"Хлеб\",\n  \"tax\": 12,\n  \"price\": 10,\n"
      "  \"quantity\": 1,\n  \"offer_sum\": 0\n}";
  // Both runs send the same package, so they differ only in the fake's replies.
  auto check = [&] {
    return Lines(u"ProcessCheck", {W("d1"), addin_host::Bool(platform::kHostFalse), W(package),
                                   I4(0), I4(0), W(""), W("")});
  };
  fake.Set("POST", "/api/v1/ticket/open", RestFake::Ok(R"({"document":5,"shift":9})"));
  fake.Set("POST", "/api/v1/ticket/addItem", RestFake::Ok("null"));
  fake.Set("POST", "/api/v1/printString", RestFake::Ok("null"));
  fake.Set("POST", "/api/v1/barcode", RestFake::Ok("null"));
  fake.Set("POST", "/api/v1/ticket/close",
           RestFake::Ok(R"({"document":6,"shift":9,"url":"u","fiscal_sign":"F"})"));
  // Other gets an empty pair of braces. Payments logs its body, with ElectronicPayment as card and
  // AdvancePayment left out, then the numbers from the close reply: document 6 and shift 9. The
  // final "}" closes the receipt.
  EXPECT_EQ(check(), (std::vector<std::string>{
                         entry,
                         "{",
                         open,
                         "}",
                         "{",
                         item,
                         "      Text: Спасибо",
                         "      TextString {\n  \"print_text\": \"Спасибо\"\n}",
                         "      Barcode QR: https://x",
                         "      Barcode {\n  \"type\": \"qr\",\n  \"data\": \"https://x\"\n}",
                         "}",
                         "{",
                         "}",
                         "{",
                         "      Payments {\n  \"cash\": 10,\n  \"card\": 0,\n  \"credit\": 0\n}",
                         "    CheckNumber: 6, SessionNumber: 9",
                         "}",
                         "}",
                     }));

  // Set replaces the addItem reply for every later call. With the item refused, the text line and
  // barcode are never logged and the error line has a lowercase "error". Positions' brace still
  // closes, Other and Payments are skipped, and the receipt ends in "Bad}".
  fake.Set("POST", "/api/v1/ticket/addItem", RestFake::Refused("Неверная цена"));
  EXPECT_EQ(check(), (std::vector<std::string>{entry, "{", open, "}", "{", item,
                                               "    error: Неверная цена", "}", "Bad}"}));
}

}  // namespace
}  // namespace kkt_test
