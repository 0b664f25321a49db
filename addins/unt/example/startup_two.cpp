// Library two: more classes, and the example driver registered twice, so that only the
// second registration's bindings remain; then the slot probe.

#include "addins/unt/example/example_driver.h"
#include "addins/unt/example/slot_probe.h"

// Registers classes in an order that tests replacement: names are compared ignoring ASCII case,
// and each new registration of a name removes the earlier entry together with its bindings.
void unt::RegisterAddInClasses() {
  using unt_example::TExampleDriver;
  unt::RegisterAddInClass<TExampleDriver>("Replaced");
  unt::AddFunc("Stale", "Устаревший", &TExampleDriver::MCheck);
  // An empty extension name makes RegisterExtensionAs return false for this class.
  unt::RegisterAddInClass<unt_example::TEmptyAddIn>("");
  unt::RegisterAddInClass<unt_example::TBrokenAddIn>("Broken");
  // Replaces the TAddInNTolvena entry registered above, so Stale and the extension name Replaced
  // are gone.
  unt::RegisterAddInClass<TExampleDriver>(unt::SResourceName());
  unt::AddFunc("Echo", "Эхо", &TExampleDriver::MEcho);
  unt::AddFunc("Fail", "Сбой", &TExampleDriver::MFail);
  unt::AddFunc("CallCount", "ЧислоВызовов", &TExampleDriver::MCallCount);
  unt::AddFunc("VersionText", "ТекстВерсии", &TExampleDriver::MVersionText);

  using unt_example::TSlotProbe;
  unt::RegisterAddInClass<TSlotProbe>("SlotProbe");
  using OneParam = unt::Variant (TSlotProbe::*)(unt::Variant&);
  using TwoParams = unt::Variant (TSlotProbe::*)(unt::Variant&, unt::Variant&);
  // The cast sets AddFunc's class parameter to TSlotProbe; without it the method pointer's own
  // class would bind to the example driver's factory.
  unt::AddFunc("Echo", "Эхо", static_cast<OneParam>(&TExampleDriver::MEcho));
  unt::AddFunc("AppendMark", "ДобавитьЗнак", static_cast<TwoParams>(&TExampleDriver::MAppendMark));
}
