// Registers the fiscal-registrar driver and its methods; the order fixes the method numbers.

#include "addins/fiscal_registrar/ntolvena.h"

// Registers the add-in class, then binds each method to a member function under its English name
// and its Russian alias. The first ten bound members belong to driver::TDriver and the rest to
// TAddInNTolvena.
void unt::RegisterAddInClasses() {
  using fiscal_registrar::TAddInNTolvena;
  using driver::TDriver;
  using driver::Bind;
  unt::RegisterAddInClass<TAddInNTolvena>(unt::SResourceName());
  Bind<TAddInNTolvena>("GetVersion", "ПолучитьНомерВерсии", &TDriver::MGetVersion);
  Bind<TAddInNTolvena>("GetDescription", "ПолучитьОписание", &TDriver::MGetDescription);
  Bind<TAddInNTolvena>("GetLastError", "ПолучитьОшибку", &TDriver::MGetLastError);
  Bind<TAddInNTolvena>("GetParameters", "ПолучитьПараметры", &TDriver::MGetParameters);
  Bind<TAddInNTolvena>("SetParameter", "УстановитьПараметр", &TDriver::MSetParameter);
  // Open and Close are bound to MGetOpen and MGetClose, not to members named like them.
  Bind<TAddInNTolvena>("Open", "Подключить", &TDriver::MGetOpen);
  Bind<TAddInNTolvena>("Close", "Отключить", &TDriver::MGetClose);
  Bind<TAddInNTolvena>("DeviceTest", "ТестУстройства", &TDriver::MDeviceTest);
  Bind<TAddInNTolvena>("GetAdditionalActions", "ПолучитьДополнительныеДействия",
                       &TDriver::MGetAdditionalActions);
  Bind<TAddInNTolvena>("DoAdditionalAction", "ВыполнитьДополнительноеДействие",
                       &TDriver::MDoAdditionalAction);
  Bind<TAddInNTolvena>("OpenShift", "ОткрытьСмену", &TAddInNTolvena::MOpenShift);
  Bind<TAddInNTolvena>("OpenCheck", "ОткрытьЧек", &TAddInNTolvena::MOpenCheck);
  Bind<TAddInNTolvena>("OpenCheckBuy", "ОткрытьЧекПокупки", &TAddInNTolvena::MOpenCheckBuy);
  Bind<TAddInNTolvena>("PrintFiscalString", "НапечататьФискСтроку",
                       &TAddInNTolvena::MPrintFiscalString);
  Bind<TAddInNTolvena>("PrintNonFiscalString", "НапечататьНефискСтроку",
                       &TAddInNTolvena::MPrintNonFiscalString);
  Bind<TAddInNTolvena>("PrintBarCode", "НапечататьШтрихКод", &TAddInNTolvena::MPrintBarCode);
  Bind<TAddInNTolvena>("CloseCheck", "ЗакрытьЧек", &TAddInNTolvena::MCloseCheck);
  Bind<TAddInNTolvena>("CancelCheck", "ОтменитьЧек", &TAddInNTolvena::MCancelCheck);
  Bind<TAddInNTolvena>("CashInOutcome", "НапечататьЧекВнесенияВыемки",
                       &TAddInNTolvena::MCashInOutcome);
  Bind<TAddInNTolvena>("PrintXReport", "НапечататьОтчетБезГашения",
                       &TAddInNTolvena::MPrintXReport);
  Bind<TAddInNTolvena>("PrintZReport", "НапечататьОтчетСГашением",
                       &TAddInNTolvena::MPrintZReport);
  Bind<TAddInNTolvena>("OpenCashDrawer", "ОткрытьДенежныйЯщик", &TAddInNTolvena::MOpenCashDrawer);
  // The host calls these two by their names as spelled here.
  Bind<TAddInNTolvena>("GetLineLength", "ПолуитьШиринуСтроки", &TAddInNTolvena::MGetLineLength);
  Bind<TAddInNTolvena>("PrintDublicateCheck", "НапечататьДубликатаЧека",
                       &TAddInNTolvena::MPrintDublicateCheck);
  Bind<TAddInNTolvena>("PrinterStatus", "СтатусПринтера", &TAddInNTolvena::MPrinterStatus);
}
