/*
 * Reports each table operation through AddError before answering, so a host test can see which
 * entry was reached and with which arguments. The property operations answer as if the class had a
 * single readable and writable property. The method operations report first and then hand off to
 * TAddIn's own handling, so the bindings registered for this class still run. Done only reports.
 */
#include "addins/unt/example/slot_probe.h"

namespace unt_example {
namespace {

// Prefixes each number with a space, so GetPropName 0 1 reads "GetPropName 0 1".
std::string Numbers(std::initializer_list<int32_t> numbers) {
  std::string text;
  for (int32_t n : numbers) text += " " + std::to_string(n);
  return text;
}

}  // namespace

void TSlotProbe::Reached(const std::string& operation) {
  // The class name is passed as the source, so each report names TSlotProbe.
  AddError(platform::ADDIN_E_INFO, kClassName, operation, 0);
}

bool TSlotProbe::Init() {
  Reached("Init");
  return TAddIn::Init();
}

int32_t TSlotProbe::GetInfo() {
  Reached("GetInfo");
  return TAddIn::GetInfo();
}

// Only reports; unlike the other operations it does not call TAddIn's version.
void TSlotProbe::Done() { Reached("Done"); }

bool TSlotProbe::RegisterExtensionAs(std::string& ExtensionName) {
  Reached("RegisterExtensionAs");
  return TAddIn::RegisterExtensionAs(ExtensionName);
}

int32_t TSlotProbe::GetNProps() {
  Reached("GetNProps");
  // A fixed count of one property, with no property stored anywhere.
  return 1;
}

int32_t TSlotProbe::FindProp(std::string_view PropName) {
  Reached("FindProp " + std::string(PropName));
  // Any name finds property 0.
  return 0;
}

std::string TSlotProbe::GetPropName(int32_t PropNum, int32_t PropAlias) {
  Reached("GetPropName" + Numbers({PropNum, PropAlias}));
  return "Свойство";
}

bool TSlotProbe::GetPropVal(int32_t PropNum, unt::Variant& Value) {
  Reached("GetPropVal" + Numbers({PropNum}));
  // Every read yields the same text and succeeds, whatever the number.
  Value = "значение";
  return true;
}

bool TSlotProbe::SetPropVal(int32_t PropNum, const unt::Variant& Value) {
  // The written value shows up in the report in its text form and is then dropped.
  Reached("SetPropVal" + Numbers({PropNum}) + " " + Value.ToText());
  return true;
}

bool TSlotProbe::IsPropReadable(int32_t PropNum) {
  Reached("IsPropReadable" + Numbers({PropNum}));
  return true;
}

bool TSlotProbe::IsPropWritable(int32_t PropNum) {
  Reached("IsPropWritable" + Numbers({PropNum}));
  return true;
}

int32_t TSlotProbe::GetNMethods() {
  Reached("GetNMethods");
  return TAddIn::GetNMethods();
}

int32_t TSlotProbe::FindMethod(std::string_view AMethodName) {
  Reached("FindMethod " + std::string(AMethodName));
  return TAddIn::FindMethod(AMethodName);
}

std::string TSlotProbe::GetMethodName(int32_t MethodNum, int32_t MethodAlias) {
  Reached("GetMethodName" + Numbers({MethodNum, MethodAlias}));
  return TAddIn::GetMethodName(MethodNum, MethodAlias);
}

int32_t TSlotProbe::GetNParams(int32_t MethodNum) {
  Reached("GetNParams" + Numbers({MethodNum}));
  return TAddIn::GetNParams(MethodNum);
}

bool TSlotProbe::GetParamDefValue(int32_t MethodNum, int32_t ParamNum, unt::Variant& Value) {
  Reached("GetParamDefValue" + Numbers({MethodNum, ParamNum}));
  return TAddIn::GetParamDefValue(MethodNum, ParamNum, Value);
}

bool TSlotProbe::HasRetVal(int32_t MethodNum) {
  Reached("HasRetVal" + Numbers({MethodNum}));
  return TAddIn::HasRetVal(MethodNum);
}

bool TSlotProbe::CallAsProc(int32_t MethodNum, unt::Params& Params) {
  Reached("CallAsProc" + Numbers({MethodNum}));
  return TAddIn::CallAsProc(MethodNum, Params);
}

bool TSlotProbe::CallAsFunc(int32_t MethodNum, unt::Variant& RetValue, unt::Params& Params) {
  Reached("CallAsFunc" + Numbers({MethodNum}));
  return TAddIn::CallAsFunc(MethodNum, RetValue, Params);
}

void TSlotProbe::SetLocale(std::string_view Locale) { Reached("SetLocale " + std::string(Locale)); }

}  // namespace unt_example
