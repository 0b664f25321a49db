// The library's start-up: the class and its 24 methods, in the order that fixes their numbers.
#include "addins/native_kkt/ntolvena.h"

// Registers the driver class and binds its 24 methods, each under an English name and a Russian
// alias; the host finds a method by either name, ignoring case, and refers to it by number
// afterwards.
void unt::RegisterAddInClasses() {
  using native_kkt::TAddInNTolvena;
  using driver::Bind;
  // Registers the class with the name from unt::SResourceName(); the Bind calls below attach their
  // methods to this class.
  unt::RegisterAddInClass<TAddInNTolvena>(unt::SResourceName());
  // Binding order is the method numbering: this first binding is number 0, GetVersion 1, and
  // GetLineLength, the last, 23, so inserting or moving a line renumbers every later method.
  Bind<TAddInNTolvena>("GetInterfaceRevision", "ПолучитьРевизиюИнтерфейса",
                       &TAddInNTolvena::GetInterfaceRevision);
  Bind<TAddInNTolvena>("GetVersion", "ПолучитьНомерВерсии", &TAddInNTolvena::MGetVersion);
  Bind<TAddInNTolvena>("GetDescription", "ПолучитьОписание", &TAddInNTolvena::MGetDescription);
  Bind<TAddInNTolvena>("GetLastError", "ПолучитьОшибку", &TAddInNTolvena::MGetLastError);
  Bind<TAddInNTolvena>("GetParameters", "ПолучитьПараметры", &TAddInNTolvena::MGetParameters);
  Bind<TAddInNTolvena>("SetParameter", "УстановитьПараметр", &TAddInNTolvena::MSetParameter);
  // The host sees only these strings, so Open and Close are exposed under them although the bound
  // members are MGetOpen and MGetClose.
  Bind<TAddInNTolvena>("Open", "Подключить", &TAddInNTolvena::MGetOpen);
  Bind<TAddInNTolvena>("Close", "Отключить", &TAddInNTolvena::MGetClose);
  Bind<TAddInNTolvena>("DeviceTest", "ТестУстройства", &TAddInNTolvena::MDeviceTest);
  Bind<TAddInNTolvena>("GetAdditionalActions", "ПолучитьДополнительныеДействия",
                       &TAddInNTolvena::MGetAdditionalActions);
  Bind<TAddInNTolvena>("DoAdditionalAction", "ВыполнитьДополнительноеДействие",
                       &TAddInNTolvena::MDoAdditionalAction);
  Bind<TAddInNTolvena>("GetDataKKT", "ПолучитьПараметрыККТ", &TAddInNTolvena::MGetDataKKT);
  Bind<TAddInNTolvena>("OperationFN", "ОперацияФН", &TAddInNTolvena::MOperationFN);
  Bind<TAddInNTolvena>("OpenShift", "ОткрытьСмену", &TAddInNTolvena::MOpenShift);
  Bind<TAddInNTolvena>("CloseShift", "ЗакрытьСмену", &TAddInNTolvena::MCloseShift);
  Bind<TAddInNTolvena>("ProcessCheck", "СформироватьЧек", &TAddInNTolvena::MProcessCheck);
  Bind<TAddInNTolvena>("PrintTextDocument", "НапечататьТекстовыйДокумент",
                       &TAddInNTolvena::MPrintTextDocument);
  Bind<TAddInNTolvena>("ProcessCorrectionCheck", "СформироватьЧекКоррекции",
                       &TAddInNTolvena::MProcessCorrectionCheck);
  Bind<TAddInNTolvena>("CashInOutcome", "НапечататьЧекВнесенияВыемки",
                       &TAddInNTolvena::MCashInOutcome);
  Bind<TAddInNTolvena>("PrintXReport", "НапечататьОтчетБезГашения", &TAddInNTolvena::MPrintXReport);
  Bind<TAddInNTolvena>("GetCurrentStatus", "ПолучитьТекущееСостояние",
                       &TAddInNTolvena::MGetCurrentStatus);
  Bind<TAddInNTolvena>("ReportCurrentStatusOfSettlements", "ОтчетОТекущемСостоянииРасчетов",
                       &TAddInNTolvena::MReportCurrentStatusOfSettlements);
  Bind<TAddInNTolvena>("OpenCashDrawer", "ОткрытьДенежныйЯщик", &TAddInNTolvena::MOpenCashDrawer);
  // Last binding, number 23; a method added after it gets 24.
  Bind<TAddInNTolvena>("GetLineLength", "ПолуитьШиринуСтроки", &TAddInNTolvena::MGetLineLength);
}
