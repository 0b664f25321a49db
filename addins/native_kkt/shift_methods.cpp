// Shift, status, report, cash, drawer and line-length methods of the KKT driver.
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

#include "addins/driver/log_numbers.h"
#include "addins/native_kkt/ntolvena.h"
#include "addins/native_kkt/package.h"
#include "addins/unt/rounding.h"

namespace native_kkt {
namespace {

using driver::Json;

// Fixed XML handed back to the host as OutputParameters or StatusParameters; no value in these
// texts comes from the service's replies.
constexpr std::string_view kOpenShiftOutput =
    R"(<?xml version="1.0" encoding="UTF-8"?><OutputParameters> <Parameters UrgentReplacementFN="false" MemoryOverflowFN="false" ResourcesExhaustionFN="false"/> </OutputParameters>)";
constexpr std::string_view kCloseShiftOutput =
    R"(<?xml version="1.0" encoding="UTF-8"?><OutputParameters> <Parameters NumberOfChecks="0" NumberOfDocuments="0" BacklogDocumentsCounter="0"/> </OutputParameters>)";
constexpr std::string_view kStatusParameters =
    R"(<?xml version="1.0" encoding="UTF-8"?><StatusParameters> <Parameters BacklogDocumentsCounter="0"/> </StatusParameters>)";

// A member's text read as a whole number, 0 when it is not one.
int32_t NumberOrZero(const Json& reply, std::string_view path) {
  // A missing or malformed counter reads as 0, so a shift number of 0 then counts as a closed
  // shift in ShiftIsOpen.
  return driver::WholeNumber(reply, path).value_or(0);
}

// `value` + 1; a failure at the largest 32-bit value.
int32_t Next(int32_t value, std::string_view what) {
  // Checked before adding, so value + 1 never overflows int32_t, which would be undefined
  // behaviour.
  if (value == std::numeric_limits<int32_t>::max()) {
    throw std::runtime_error("the " + std::string(what) + " " + std::to_string(value) +
                             " has no successor");
  }
  return value + 1;
}

// Whether the status shows an open shift: the register's open flag when it carries one,
// else a shift number that is not zero.
bool ShiftIsOpen(const Json& status, int32_t shift_number) {
  const Json& data = driver::Member(status, "data");
  // Only a boolean shiftOpen counts; a member of another type falls back to the shift number.
  if (auto flag = data.find("shiftOpen"); flag != data.end() && flag->is_boolean()) {
    return flag->get<bool>();
  }
  return shift_number != 0;
}

}  // namespace

bool TAddInNTolvena::Accepted(const Json& reply, std::string_view prefix) {
  bool ok = driver::ParseResponse(reply);
  if (!ok) LogRefusal(reply, prefix);
  return ok;
}

unt::Variant TAddInNTolvena::ShiftThenStatus(std::string entry, std::string_view route,
                                             std::string_view output,
                                             unt::Variant& OutputParameters,
                                             unt::Variant& SessionNumber,
                                             unt::Variant& DocumentNumber,
                                             const std::function<void(const Json&)>& take) {
  return Frame(entry, [&]() -> unt::Variant {
    // Set before any request, so that a refusal leaves these values.
    SessionNumber = int32_t{0};
    DocumentNumber = int32_t{0};
    OutputParameters = output;
    // A refused route skips the status request, leaving the session and document numbers at 0 and
    // the fixed output text.
    bool ok = Accepted(Get(route));
    if (ok) {
      Json status = Get("/api/v1/status");
      ok = Accepted(status);
      if (ok) take(status);
    }
    WriteLog("SessionNumber: " + SessionNumber.ToText() + ", DocumentNumber: " +
             DocumentNumber.ToText() + ", OutputParameters: " + OutputParameters.ToText());
    return ok;
  });
}

unt::Variant TAddInNTolvena::MOpenShift(unt::Variant& DeviceID, unt::Variant& InputParameters,
                                        unt::Variant& OutputParameters,
                                        unt::Variant& SessionNumber,
                                        unt::Variant& DocumentNumber) {
  // SessionNumber becomes the status's shiftNumber plus one, e.g. 41 gives 42 and a missing number
  // gives 1; DocumentNumber stays 0.
  return ShiftThenStatus("OpenShift (DeviceID: " + DeviceID.ToText() +
                             ", InputParameters: " + InputParameters.ToText() + ") {",
                         "/api/v1/shift/open", kOpenShiftOutput, OutputParameters, SessionNumber,
                         DocumentNumber, [&](const Json& status) {
                           // The number the shift being opened gets.
                           SessionNumber = Next(NumberOrZero(status, "data.shiftNumber"),
                                                "shift number");
                         });
}

unt::Variant TAddInNTolvena::MCloseShift(unt::Variant& DeviceID, unt::Variant& InputParameters,
                                         unt::Variant& OutputParameters,
                                         unt::Variant& SessionNumber,
                                         unt::Variant& DocumentNumber) {
  // The session stays the status's shiftNumber while the document number is shiftDocumentNumber
  // plus one, e.g. 7 gives 8.
  return ShiftThenStatus("CloseShift (DeviceID: " + DeviceID.ToText() +
                             ", InputParameters\" " + InputParameters.ToText() + ") {",
                         "/api/v1/shift/close", kCloseShiftOutput, OutputParameters,
                         SessionNumber, DocumentNumber, [&](const Json& status) {
                           SessionNumber = NumberOrZero(status, "data.shiftNumber");
                           DocumentNumber = Next(NumberOrZero(status, "data.shiftDocumentNumber"),
                                                 "document number");
                         });
}

unt::Variant TAddInNTolvena::MGetCurrentStatus(unt::Variant& DeviceID, unt::Variant& CheckNumber,
                                               unt::Variant& SessionNumber,
                                               unt::Variant& SessionState,
                                               unt::Variant& StatusParameters) {
  return Frame("GetCurrentStatus (DeviceID: " + DeviceID.ToText() + ") {", [&]() -> unt::Variant {
    // Only StatusParameters is set before the request; the other outputs are written only for an
    // accepted status, so a refusal leaves the host's values as they were, and the log shows them.
    StatusParameters = kStatusParameters;
    Json status = Get("/api/v1/status");
    bool ok = Accepted(status);
    if (ok) {
      int32_t shift = NumberOrZero(status, "data.shiftNumber");
      int32_t documents = NumberOrZero(status, "data.shiftDocumentNumber");
      bool open = ShiftIsOpen(status, shift);
      // A closed shift reports the number the next shift will get.
      SessionNumber = open ? shift : Next(shift, "shift number");
      CheckNumber = documents;
      SessionState = int32_t{open ? 2 : 1};
    }
    WriteLog("SessionNumber: " + SessionNumber.ToText() + ", DocumentNumber: " +
             CheckNumber.ToText() + ", SessionState: " + SessionState.ToText() +
             ", StatusParameters: " + StatusParameters.ToText());
    return ok;
  });
}

unt::Variant TAddInNTolvena::MReportCurrentStatusOfSettlements(unt::Variant& DeviceID,
                                                               unt::Variant& InputParameters,
                                                               unt::Variant& OutputParameters) {
  // Prints the two parameter texts as two lines; the second is not sent when the first is refused.
  return Frame("ReportCurrentStatusOfSettlements (DeviceID: " + DeviceID.ToText() +
                   ", InputParameters: " + InputParameters.ToText() +
                   ", OutputParameters: " + OutputParameters.ToText() + ") {",
               [&]() -> unt::Variant {
                 Json first = Json::object();
                 first["print_text"] = InputParameters.ToText();
                 if (!Accepted(Post("/api/v1/printString", first))) return false;
                 Json second = Json::object();
                 second["print_text"] = OutputParameters.ToText();
                 return Accepted(Post("/api/v1/printString", second));
               });
}

unt::Variant TAddInNTolvena::MCashInOutcome(unt::Variant& DeviceID, unt::Variant& InputParameters,
                                            unt::Variant& Amount) {
  std::optional<double> amount;
  try {
    amount = Amount.ToDouble();
  } catch (const std::exception&) {
    // Reported inside the frame below.
  }
  return Frame("CashInOutcome (DeviceID: " + DeviceID.ToText() + ", Amount: " +
                   (amount ? driver::GeneralNumber(*amount) : Amount.ToText()) +
                   ", InputParameters: " + InputParameters.ToText() + ") {",
               [&]() -> unt::Variant {
                 if (!amount) throw std::runtime_error("the amount is not a number: \"" +
                                                       Amount.ToText() + "\"");
                 // Fixed point with four decimal places, as the amount travels.
                 Json body = Json::object();
                 body["cash"] = JsonNumber(unt::CurrencyAmount(*amount));
                 return Accepted(Post("/api/v1/cashInOut", body));
               });
}

unt::Variant TAddInNTolvena::MPrintXReport(unt::Variant& DeviceID, unt::Variant& InputParameters) {
  return Frame("PrintXReport (DeviceID: " + DeviceID.ToText() +
                   ", InputParameters: " + InputParameters.ToText() + ") {",
               [&]() -> unt::Variant { return Accepted(Get("/api/v1/shift/report/x")); });
}

unt::Variant TAddInNTolvena::MOpenCashDrawer(unt::Variant& DeviceID) {
  return Frame("OpenCashDrawer (DeviceID: " + DeviceID.ToText() + ") {",
               [&]() -> unt::Variant { return Accepted(Get("/api/v1/opencashdrawer")); });
}

unt::Variant TAddInNTolvena::MGetLineLength(unt::Variant& DeviceID) {
  // A refused settings request returns an empty Variant; an accepted one without a whole-number
  // Printer.LineLength returns 38.
  return Frame("GetLineLength (DeviceID: " + DeviceID.ToText() + ") {", [&]() -> unt::Variant {
    Json settings = Get("/api/v1/settings");
    if (!Accepted(settings)) return unt::Variant();
    return driver::WholeNumber(settings, "data.Printer.LineLength").value_or(38);
  });
}

}  // namespace native_kkt
