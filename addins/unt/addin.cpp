/*
 * Gives every component class its default behaviour: properties are absent, while method counts,
 * lookups, names, parameter counts and calls are forwarded to the class's factory. Each forwarding
 * method answers a neutral value (0, -1, empty text or false) while no factory is set. Parameter
 * counts, return-value queries and calls run inside Guarded, which turns any exception into an
 * ADDIN_E_FAIL report through AddError and a failure value. AddError needs the connection stored
 * by Init; without one the report is dropped and false returned. ClassName, read from the
 * factory's class record, is the source of every report Guarded makes.
 */
#include "addins/unt/addin.h"

#include <exception>

#include "addins/unt/factory.h"
#include "addins/unt/utf.h"

namespace unt {

// Catching std::exception first keeps its what() text as the description; any other thrown value
// is reported as "unknown failure". Both reports pass 0 as HRes.
template <class R, class F>
R TAddIn::Guarded(R on_failure, F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    AddError(platform::ADDIN_E_FAIL, ClassName(), e.what(), 0);
  } catch (...) {
    AddError(platform::ADDIN_E_FAIL, ClassName(), "unknown failure", 0);
  }
  return on_failure;
}

bool TAddIn::Init() { return true; }
int32_t TAddIn::GetInfo() { return 2000; }
void TAddIn::Done() {}

bool TAddIn::RegisterExtensionAs(std::string& ExtensionName) {
  return FFactory != nullptr && FFactory->RegisterExtensionAs(ExtensionName);
}

int32_t TAddIn::GetNProps() { return 0; }
int32_t TAddIn::FindProp(std::string_view) { return -1; }
std::string TAddIn::GetPropName(int32_t, int32_t) { return std::string(); }
bool TAddIn::GetPropVal(int32_t, Variant&) { return false; }
bool TAddIn::SetPropVal(int32_t, const Variant&) { return false; }
bool TAddIn::IsPropReadable(int32_t) { return false; }
bool TAddIn::IsPropWritable(int32_t) { return false; }

int32_t TAddIn::GetNMethods() { return FFactory == nullptr ? 0 : FFactory->GetNMethods(); }

int32_t TAddIn::FindMethod(std::string_view AMethodName) {
  return FFactory == nullptr ? -1 : FFactory->FindMethod(AMethodName);
}

std::string TAddIn::GetMethodName(int32_t MethodNum, int32_t MethodAlias) {
  return FFactory == nullptr ? std::string() : FFactory->GetMethodName(MethodNum, MethodAlias);
}

int32_t TAddIn::GetNParams(int32_t MethodNum) {
  return Guarded<int32_t>(0, [&] { return FFactory == nullptr ? 0 : FFactory->GetNParams(MethodNum); });
}

bool TAddIn::GetParamDefValue(int32_t, int32_t, Variant&) { return false; }

bool TAddIn::HasRetVal(int32_t MethodNum) {
  return Guarded(false, [&] { return FFactory != nullptr && FFactory->HasRetVal(MethodNum); });
}

bool TAddIn::CallAsProc(int32_t MethodNum, Params& Params) {
  return Guarded(false, [&] {
    return FFactory != nullptr && FFactory->CallAsProc(*this, MethodNum, Params);
  });
}

bool TAddIn::CallAsFunc(int32_t MethodNum, Variant& RetValue, Params& Params) {
  return Guarded(false, [&] {
    return FFactory != nullptr && FFactory->CallAsFunc(*this, MethodNum, RetValue, Params);
  });
}

void TAddIn::SetLocale(std::string_view) {}

bool TAddIn::AddError(platform::TErrorCode Code, std::string_view Source, std::string_view Descr,
                      int32_t HRes) {
  if (FConnection == nullptr) return false;
  // AddError runs inside Guarded's catch handlers, so a throw from the text conversion must be
  // swallowed here rather than escape Guarded.
  try {
    // Our own copies, released as soon as the host's call returns.
    const std::u16string source = Utf8ToUtf16(Source);
    const std::u16string descr = Utf8ToUtf16(Descr);
    return FConnection->AddError(static_cast<uint16_t>(Code), source.c_str(), descr.c_str(),
                                 HRes) != 0;
  } catch (...) {
    return false;
  }
}

std::string_view TAddIn::ClassName() const {
  return FFactory == nullptr ? std::string_view() : FFactory->AddInClass.name;
}

}  // namespace unt
