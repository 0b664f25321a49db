#pragma once
// TAddInNTolvena of TOLVENAAPI: the fiscal-registrar driver. The device methods come from the
// shared driver object; this class adds the receipt methods (one request each, no receipt
// state kept here) and the shift, report, cash, drawer, line-length, reprint and printer
// methods. Every method returns false when the service's reply has no true "status" and
// reports nothing else about a refusal.

#include <chrono>

#include "addins/driver/driver.h"

namespace fiscal_registrar {

// How the fiscal-registrar driver differs from the KKT driver.
extern const driver::DriverKind kFiscalRegistrarKind;

class TAddInNTolvena : public driver::TDriver {
 public:
  static constexpr std::string_view kClassName = "TAddInNTolvena";

  TAddInNTolvena() : TDriver(kFiscalRegistrarKind) {}

  // --- Receipt ---
  // Opens a sale receipt; on success CheckNumber and SessionNumber are the numbers the
  // receipt will carry.
  unt::Variant MOpenCheck(unt::Variant& DeviceID, unt::Variant& IsFiscalCheck,
                          unt::Variant& IsReturnCheck, unt::Variant& CancelOpenedCheck,
                          unt::Variant& CheckNumber, unt::Variant& SessionNumber,
                          unt::Variant& IIN, unt::Variant& CustomerEmail,
                          unt::Variant& CustomerPhone);
  // As MOpenCheck for a purchase receipt.
  unt::Variant MOpenCheckBuy(unt::Variant& DeviceID, unt::Variant& IsFiscalCheck,
                             unt::Variant& IsReturnCheck, unt::Variant& CancelOpenedCheck,
                             unt::Variant& CheckNumber, unt::Variant& SessionNumber,
                             unt::Variant& IIN, unt::Variant& CustomerEmail,
                             unt::Variant& CustomerPhone);
  // Adds one item line; the eighth parameter is not read.
  unt::Variant MPrintFiscalString(unt::Variant& DeviceID, unt::Variant& Name,
                                  unt::Variant& Quantity, unt::Variant& Price,
                                  unt::Variant& Amount, unt::Variant& Department,
                                  unt::Variant& Tax, unt::Variant& Unused,
                                  unt::Variant& UnitCode, unt::Variant& Excise,
                                  unt::Variant& ProductId, unt::Variant& Barcode);
  // Prints a text line at once.
  unt::Variant MPrintNonFiscalString(unt::Variant& DeviceID, unt::Variant& TextString);
  // Prints a barcode at once; the type goes with its ASCII letters in small letters.
  unt::Variant MPrintBarCode(unt::Variant& DeviceID, unt::Variant& BarcodeType,
                             unt::Variant& vBarcode);
  // Closes the receipt with its payments; a certificate payment is only logged.
  unt::Variant MCloseCheck(unt::Variant& DeviceID, unt::Variant& Cash, unt::Variant& PayByCard,
                           unt::Variant& PayByCredit, unt::Variant& PayByCertificate);
  // Discards the open receipt.
  unt::Variant MCancelCheck(unt::Variant& DeviceID);

  // --- Shift, reports, cash and printer ---
  // True when no shift is open, so that the next receipt starts one.
  unt::Variant MOpenShift(unt::Variant& DeviceID);
  // Deposits (positive) or withdraws (negative) cash, to 4 decimal places.
  unt::Variant MCashInOutcome(unt::Variant& DeviceID, unt::Variant& Amount);
  unt::Variant MPrintXReport(unt::Variant& DeviceID);
  unt::Variant MPrintZReport(unt::Variant& DeviceID);
  unt::Variant MOpenCashDrawer(unt::Variant& DeviceID);
  // The printer's characters per line; 38 when the service does not tell.
  unt::Variant MGetLineLength(unt::Variant& DeviceID);
  // Reprints the last document.
  unt::Variant MPrintDublicateCheck(unt::Variant& DeviceID);
  // Switches the service's printing "on" or "off" (any letter case); false, with no
  // request, for any other text.
  unt::Variant MPrinterStatus(unt::Variant& DeviceID, unt::Variant& Status);

 protected:
  // The report actions: the report method's result, so a refused report is not a success.
  unt::Variant RunXReport() override;
  unt::Variant RunZReport() override;

 private:
  unt::Variant OpenReceipt(std::string_view log_name, bool purchase, unt::Variant& DeviceID,
                           unt::Variant& IsFiscalCheck, unt::Variant& IsReturnCheck,
                           unt::Variant& CancelOpenedCheck, unt::Variant& CheckNumber,
                           unt::Variant& SessionNumber, unt::Variant& IIN,
                           unt::Variant& CustomerEmail, unt::Variant& CustomerPhone);
  // Entry line "<name> (DeviceID: <id>) {", one GET, the reply's status.
  unt::Variant DeviceRequest(std::string_view name, const unt::Variant& DeviceID,
                             std::string_view route);
};

}  // namespace fiscal_registrar
