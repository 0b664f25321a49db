#pragma once
// TAddInNTolvena of the KKT add-in (TOLVENAKKT): the cash register as a KKT of interface
// revision 2005. The device methods it shares with the fiscal-registrar driver come from
// driver::TDriver; the KKT's own methods follow.

#include <functional>

#include "addins/driver/driver.h"

namespace native_kkt {

inline constexpr int32_t FInterfaceRevision = 2005;

// How the KKT driver differs from the fiscal-registrar driver.
extern const driver::DriverKind kKktKind;

class PackageLine;

class TAddInNTolvena : public driver::TDriver {
 public:
  static constexpr std::string_view kClassName = "TAddInNTolvena";

  // `wait` bounds every wait for the service; the host's objects use the default.
  explicit TAddInNTolvena(std::chrono::milliseconds wait = driver::kServiceWait)
      : TDriver(kKktKind, wait) {}

  // 2005.
  unt::Variant GetInterfaceRevision();
  // TableParametersKKT = the register's data from the service's status.
  unt::Variant MGetDataKKT(unt::Variant& DeviceID, unt::Variant& TableParametersKKT);
  // No request; true.
  unt::Variant MOperationFN(unt::Variant& DeviceID, unt::Variant& OperationType,
                            unt::Variant& ParametersFiscal);

  // Shift, status, report, cash, drawer and line length.
  unt::Variant MOpenShift(unt::Variant& DeviceID, unt::Variant& InputParameters,
                          unt::Variant& OutputParameters, unt::Variant& SessionNumber,
                          unt::Variant& DocumentNumber);
  unt::Variant MCloseShift(unt::Variant& DeviceID, unt::Variant& InputParameters,
                           unt::Variant& OutputParameters, unt::Variant& SessionNumber,
                           unt::Variant& DocumentNumber);
  unt::Variant MGetCurrentStatus(unt::Variant& DeviceID, unt::Variant& CheckNumber,
                                 unt::Variant& SessionNumber, unt::Variant& SessionState,
                                 unt::Variant& StatusParameters);
  unt::Variant MReportCurrentStatusOfSettlements(unt::Variant& DeviceID,
                                                 unt::Variant& InputParameters,
                                                 unt::Variant& OutputParameters);
  unt::Variant MCashInOutcome(unt::Variant& DeviceID, unt::Variant& InputParameters,
                              unt::Variant& Amount);
  unt::Variant MPrintXReport(unt::Variant& DeviceID, unt::Variant& InputParameters);
  unt::Variant MOpenCashDrawer(unt::Variant& DeviceID);
  // The printer's line length (38 when the service's value is no whole number); empty
  // after a refusal.
  unt::Variant MGetLineLength(unt::Variant& DeviceID);

  // Receipt, text-document and correction packages (XML texts).
  unt::Variant MProcessCheck(unt::Variant& DeviceID, unt::Variant& Electronically,
                             unt::Variant& CheckPackage, unt::Variant& DocumentNumber,
                             unt::Variant& SessionNumber, unt::Variant& FiscalSign,
                             unt::Variant& AddressSiteInspections);
  unt::Variant MPrintTextDocument(unt::Variant& DeviceID, unt::Variant& DocumentPackage);
  unt::Variant MProcessCorrectionCheck(unt::Variant& DeviceID, unt::Variant& CheckCorrectionPackage,
                                       unt::Variant& DocumentNumber, unt::Variant& SessionNumber,
                                       unt::Variant& FiscalSign,
                                       unt::Variant& AddressSiteInspections);

 protected:
  unt::Variant RunXReport() override;
  unt::Variant RunZReport() override;

 private:
  // OpenShift and CloseShift: zeros and the fixed output first, the shift request, then the
  // status, from which `take` reads the numbers.
  unt::Variant ShiftThenStatus(std::string entry, std::string_view route, std::string_view output,
                               unt::Variant& OutputParameters, unt::Variant& SessionNumber,
                               unt::Variant& DocumentNumber,
                               const std::function<void(const driver::Json&)>& take);
  // The reply test; a refusal is logged with `prefix` and the reply's "error".
  bool Accepted(const driver::Json& reply, std::string_view prefix = "    Error: ");
  // Posts one line of a package (TextString or Barcode) after logging its body; the reply's
  // status. `log_line` adds the "      Text: " / "      Barcode " line of a receipt.
  bool PrintPackageLine(const PackageLine& line, bool log_line);
};

}  // namespace native_kkt
