/*
 * Implements the fiscal-registrar driver's receipt, shift, report, cash, drawer, line-length,
 * reprint and printer methods on top of the shared driver object. Each method builds an entry line
 * from its parameters and hands it to Frame, with a lambda that makes at most one GET or POST to
 * the service. Most lambdas return driver::ParseResponse of the reply. Request bodies come from
 * OpenBody, ItemBody, PayBody and CashBody. The plain GET methods share DeviceRequest, and the X
 * and Z report actions call the report methods with an empty device id.
 */
#include "addins/fiscal_registrar/ntolvena.h"

#include "addins/driver/log_numbers.h"
#include "addins/fiscal_registrar/request_bodies.h"

namespace fiscal_registrar {

// TDriver receives this from the class's constructor. Its values are positional, so their order
// must follow DriverKind's members.
const driver::DriverKind kFiscalRegistrarKind{
    2008, driver::RefusalReply::kPresetInputError, driver::RotationSuffix::kTimestamp, false,
    "/api/v1/vats", true};

namespace {

// The default printer line length, answered when the service does not tell its own.
constexpr int32_t kFallbackLineLength = 38;

// "%g" of an entry line: the number the value is read as, which is what the request is built
// from ("1,5" shows as 1.5).
std::string Number(const unt::Variant& value) {
  // Formats the value's double with %g, so an I4 of 2 shows as 2, 100.0 as 100 and 0.125 as 0.125.
  // These are the forms the routes test expects in the PrintFiscalString and CloseCheck entry
  // lines.
  return EntryText(value,
                   [](const unt::Variant& v) { return driver::GeneralNumber(v.ToDouble()); });
}

}  // namespace

// Shared by both open methods, and purchase is the only thing that differs between them.
// TicketType combines purchase with the fiscal and return flags, giving sale for OpenCheck and buy
// for OpenCheckBuy in the routes test. CheckNumber and SessionNumber are not part of the entry
// line.
unt::Variant TAddInNTolvena::OpenReceipt(std::string_view log_name, bool purchase,
                                         unt::Variant& DeviceID, unt::Variant& IsFiscalCheck,
                                         unt::Variant& IsReturnCheck,
                                         unt::Variant& CancelOpenedCheck,
                                         unt::Variant& CheckNumber, unt::Variant& SessionNumber,
                                         unt::Variant& IIN, unt::Variant& CustomerEmail,
                                         unt::Variant& CustomerPhone) {
  std::string entry = std::string(log_name) + " (DeviceID: " + DeviceID.ToText() +
                      ", IsFiscalCheck: " + IsFiscalCheck.ToText() +
                      ", IsReturnCheck: " + IsReturnCheck.ToText() +
                      ", CancelOpenedCheck: " + CancelOpenedCheck.ToText() +
                      ", IIN: " + IIN.ToText() + ", CustomerEmail: " + CustomerEmail.ToText() +
                      ", CustomerPhone: " + CustomerPhone.ToText() + ") {";
  return Frame(entry, [&]() -> unt::Variant {
    std::string type = TicketType(IsFiscalCheck.ToBool(), IsReturnCheck.ToBool(), purchase);
    driver::Json reply = Post("/api/v1/ticket/open", OpenBody(type, IIN, CustomerEmail,
                                                              CustomerPhone));
    // The out-parameters change only on success, so a refused open leaves CheckNumber and
    // SessionNumber as the caller passed them.
    bool ok = driver::ParseResponse(reply);
    if (ok) {
      // Both numbers are read from the reply's data member; the routes test's reply gives 5 and
      // 12.
      CheckNumber = driver::Integer(reply, "data.document");
      SessionNumber = driver::Integer(reply, "data.shift");
    }
    // This line is written on failure too, so the log shows the numbers the caller will see either
    // way.
    WriteLog("    CheckNumber: " + CheckNumber.ToText() +
             ", SessionNumber: " + SessionNumber.ToText());
    return ok;
  });
}

unt::Variant TAddInNTolvena::MOpenCheck(unt::Variant& DeviceID, unt::Variant& IsFiscalCheck,
                                        unt::Variant& IsReturnCheck,
                                        unt::Variant& CancelOpenedCheck, unt::Variant& CheckNumber,
                                        unt::Variant& SessionNumber, unt::Variant& IIN,
                                        unt::Variant& CustomerEmail, unt::Variant& CustomerPhone) {
  return OpenReceipt("OpenCheck", false, DeviceID, IsFiscalCheck, IsReturnCheck,
                     CancelOpenedCheck, CheckNumber, SessionNumber, IIN, CustomerEmail,
                     CustomerPhone);
}

// Same as MOpenCheck except that purchase is true.
unt::Variant TAddInNTolvena::MOpenCheckBuy(unt::Variant& DeviceID, unt::Variant& IsFiscalCheck,
                                           unt::Variant& IsReturnCheck,
                                           unt::Variant& CancelOpenedCheck,
                                           unt::Variant& CheckNumber, unt::Variant& SessionNumber,
                                           unt::Variant& IIN, unt::Variant& CustomerEmail,
                                           unt::Variant& CustomerPhone) {
  return OpenReceipt("OpenCheckBuy", true, DeviceID, IsFiscalCheck, IsReturnCheck,
                     CancelOpenedCheck, CheckNumber, SessionNumber, IIN, CustomerEmail,
                     CustomerPhone);
}

unt::Variant TAddInNTolvena::MPrintFiscalString(
    unt::Variant& DeviceID, unt::Variant& Name, unt::Variant& Quantity, unt::Variant& Price,
    unt::Variant& Amount, unt::Variant& Department, unt::Variant& Tax, unt::Variant& /*Unused*/,
    unt::Variant& UnitCode, unt::Variant& Excise, unt::Variant& ProductId,
    unt::Variant& Barcode) {
  // The entry line is written before the body is built, so a bad number still shows its text.
  std::string department = EntryText(
      Department, [](const unt::Variant& v) { return std::to_string(AsInteger(v)); });
  // Department is shown through AsInteger, while Quantity, Price, Amount and Tax use %g, so R8(12)
  // shows as Tax: 12 and I4(180) as Amount: 180.
  std::string entry = "PrintFiscalString (DeviceID: " + DeviceID.ToText() +
                      ", Name: " + Name.ToText() + ", Quantity: " + Number(Quantity) +
                      ", Price: " + Number(Price) + ", Amount: " + Number(Amount) +
                      ", Department: " + department + ", Tax: " + Number(Tax) +
                      ", UnitCode: " + UnitCode.ToText() + ", Excise: " + Excise.ToText() +
                      ", ProductId: " + ProductId.ToText() + ", Barcode: " + Barcode.ToText() +
                      ") {";
  return Frame(entry, [&]() -> unt::Variant {
    // The body is built inside the frame, after the entry line has been written.
    FiscalLine line{Name, Quantity, Price, Amount, Department, Tax, UnitCode, Excise,
                    ProductId, Barcode};
    driver::Json reply = Post("/api/v1/ticket/addItem", ItemBody(line));
    bool ok = driver::ParseResponse(reply);
    // Only a success logs the service's code and message, as in the routes test's line "    [200]
    // Success".
    if (ok) {
      WriteLog("    [" + std::to_string(driver::Integer(reply, "code")) + "] " +
               driver::Text(reply, "message"));
    }
    return ok;
  });
}

unt::Variant TAddInNTolvena::MPrintNonFiscalString(unt::Variant& DeviceID,
                                                   unt::Variant& TextString) {
  return Frame("PrintNonFiscalString (DeviceID: " + DeviceID.ToText() +
                   ", TextString: " + TextString.ToText() + ") {",
               [&]() -> unt::Variant {
                 driver::Json body;
                 // The text goes out unchanged, the same text the entry line shows.
                 body["print_text"] = TextString.ToText();
                 return driver::ParseResponse(Post("/api/v1/printString", body));
               });
}

unt::Variant TAddInNTolvena::MPrintBarCode(unt::Variant& DeviceID, unt::Variant& BarcodeType,
                                           unt::Variant& vBarcode) {
  return Frame("PrintBarCode (DeviceID: " + DeviceID.ToText() +
                   ", BarcodeType: " + BarcodeType.ToText() + ", vBarcode: " + vBarcode.ToText() +
                   ") {",
               [&]() -> unt::Variant {
                 driver::Json body;
                 // Only ASCII letters are lowered, so QR is sent as qr and other characters pass
                 // unchanged.
                 body["type"] = LowerAscii(BarcodeType.ToText());
                 body["data"] = vBarcode.ToText();
                 return driver::ParseResponse(Post("/api/v1/barcode", body));
               });
}

unt::Variant TAddInNTolvena::MCloseCheck(unt::Variant& DeviceID, unt::Variant& Cash,
                                         unt::Variant& PayByCard, unt::Variant& PayByCredit,
                                         unt::Variant& PayByCertificate) {
  return Frame("CloseCheck (DeviceID: " + DeviceID.ToText() + ", Cash: " + Number(Cash) +
                   ", PayByCard: " + Number(PayByCard) + ", PayByCredit: " +
                   Number(PayByCredit) + ", PayByCertificate: " + Number(PayByCertificate) +
                   ") {",
               [&]() -> unt::Variant {
                 // PayByCertificate appears only in the entry line. PayBody gets cash, card and
                 // credit, which the routes test sends as 1000.0, 500.5 and 0.125.
                 return driver::ParseResponse(
                     Post("/api/v1/ticket/close", PayBody(Cash, PayByCard, PayByCredit)));
               });
}

unt::Variant TAddInNTolvena::MCancelCheck(unt::Variant& DeviceID) {
  return DeviceRequest("CancelCheck", DeviceID, "/api/v1/ticket/cancel");
}

// The name is used only in the entry line. The route is requested with no body, and the result is
// ParseResponse of the reply.
unt::Variant TAddInNTolvena::DeviceRequest(std::string_view name, const unt::Variant& DeviceID,
                                           std::string_view route) {
  return Frame(std::string(name) + " (DeviceID: " + DeviceID.ToText() + ") {",
               [&]() -> unt::Variant { return driver::ParseResponse(Get(route)); });
}

unt::Variant TAddInNTolvena::MOpenShift(unt::Variant& DeviceID) {
  return DeviceRequest("OpenShift", DeviceID, "/api/v1/shift/open");
}

unt::Variant TAddInNTolvena::MCashInOutcome(unt::Variant& DeviceID, unt::Variant& Amount) {
  // The entry line uses two decimals while CashBody builds the body on its own, so 12.34567 is
  // logged as 12.35 but sent as 12.3457. The entry text is computed before Frame runs.
  std::string amount_text =
      EntryText(Amount, [](const unt::Variant& v) { return driver::TwoDecimals(v.ToDouble()); });
  return Frame("CashInOutcome (DeviceID: " + DeviceID.ToText() + ", Amount: " + amount_text +
                   ") {",
               [&]() -> unt::Variant {
                 return driver::ParseResponse(Post("/api/v1/cashInOut", CashBody(Amount)));
               });
}

unt::Variant TAddInNTolvena::MPrintXReport(unt::Variant& DeviceID) {
  return DeviceRequest("PrintXReport", DeviceID, "/api/v1/shift/report/x");
}

unt::Variant TAddInNTolvena::MPrintZReport(unt::Variant& DeviceID) {
  return DeviceRequest("PrintZReport", DeviceID, "/api/v1/shift/close");
}

unt::Variant TAddInNTolvena::MOpenCashDrawer(unt::Variant& DeviceID) {
  return DeviceRequest("OpenCashDrawer", DeviceID, "/api/v1/opencashdrawer");
}

unt::Variant TAddInNTolvena::MGetLineLength(unt::Variant& DeviceID) {
  return Frame("GetLineLength (DeviceID: " + DeviceID.ToText() + ") {", [&]() -> unt::Variant {
    driver::Json reply = Get("/api/v1/settings");
    // A refused or failed reply returns 38 in place of false, including when no service listens. A
    // success without data.Printer.LineLength is left to driver::Integer; the shift test shows
    // this ends in a false result with one connection error.
    if (!driver::ParseResponse(reply)) return kFallbackLineLength;
    return driver::Integer(reply, "data.Printer.LineLength");
  });
}

unt::Variant TAddInNTolvena::MPrintDublicateCheck(unt::Variant& DeviceID) {
  return DeviceRequest("PrintDublicateCheck", DeviceID, "/api/v1/ticket/repeat");
}

unt::Variant TAddInNTolvena::MPrinterStatus(unt::Variant& DeviceID, unt::Variant& Status) {
  return Frame("PrinterStatus (DeviceID: " + DeviceID.ToText() + ", Status: " +
                   Status.ToText() + ") {",
               [&]() -> unt::Variant {
                 // Lower-casing first lets ON and Off through. The comparison below is exact, so
                 // texts such as " on", "on?x=1" or path segments never reach the route.
                 std::string status = LowerAscii(Status.ToText());
                 // Only the two words reach the path; nothing else is sent.
                 if (status != "on" && status != "off") return false;
                 return driver::ParseResponse(Get("/api/v1/settings/printer/" + status));
               });
}

unt::Variant TAddInNTolvena::RunXReport() {
  // The report actions have no device id, so an empty text is passed. The entry line then reads
  // "PrintXReport (DeviceID: ) {", as the DoAdditionalAction row in the routes test expects.
  unt::Variant no_device = std::string();
  return MPrintXReport(no_device);
}

unt::Variant TAddInNTolvena::RunZReport() {
  // As RunXReport, but for the Z report's route.
  unt::Variant no_device = std::string();
  return MPrintZReport(no_device);
}

}  // namespace fiscal_registrar
