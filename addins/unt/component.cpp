/*
 * Puts the host's interface in front of a TAddIn: ComponentBlock owns the object, gives it its
 * factory on construction, stores the connection and memory manager the host hands over, and
 * converts between host texts, T1CVariant records and HostBool answers and the framework's
 * std::string, Variant and bool. Calls into the TAddIn's methods run inside Shielded, so an
 * exception ends as a failure answer instead of leaving the library. A method call takes the
 * host's parameter array into Params, runs the bound method, then writes the result and every
 * parameter back into blocks from the host's memory manager, which must be set before any text or
 * value is handed back or any bound method is called. TAddInFactory::New and Delete create and
 * free these blocks.
 */
#include "addins/unt/component.h"

#include <new>

#include "addins/unt/factory.h"
#include "addins/unt/host_value.h"
#include "addins/unt/utf.h"

namespace unt {
namespace {

using platform::HostBool;
using platform::kHostFalse;
using platform::T1CVariant;

HostBool ToHost(bool b) { return b ? platform::kHostTrue : kHostFalse; }

// Runs `body`; any failure gives `on_failure`, so that nothing reaches the host.
template <class R, class F>
R Shielded(R on_failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return on_failure;
  }
}

}  // namespace

// ComponentBlock is a friend of TAddIn, so it can give the object its factory here; from then on
// the object's method queries and ClassName go through that factory. `data` must not be null.
ComponentBlock::ComponentBlock(TAddInFactory& factory, std::unique_ptr<TAddIn> data)
    : Factory(factory), Data(std::move(data)) {
  Data->FFactory = &factory;
}

platform::TComponentBase* TAddInFactory::New() {
  try {
    // If either the object or the block cannot be made, the unique_ptr frees whatever was created.
    std::unique_ptr<TAddIn> object(AddInClass.Create());
    return new ComponentBlock(*this, std::move(object));
  } catch (...) {
    return nullptr;  // a failed construction leaves nothing allocated
  }
}

void TAddInFactory::Delete(platform::TComponentBase*& AddInData) {
  // The pointer must come from New, since it is cast straight to ComponentBlock; the host's slot
  // is nulled afterwards.
  delete static_cast<ComponentBlock*>(AddInData);
  AddInData = nullptr;
}

HostBool ComponentBlock::Init(platform::TAddInDefBase* disp) {
  return Shielded(kHostFalse, [&] {
    // A null connection is refused and leaves any connection stored earlier in place.
    if (disp == nullptr) return kHostFalse;
    Data->FConnection = disp;
    return ToHost(Data->Init());
  });
}

HostBool ComponentBlock::setMemManager(platform::T1CMemoryManager* mem) {
  if (mem == nullptr) return kHostFalse;
  Data->FMemoryManager = mem;
  return platform::kHostTrue;
}

int32_t ComponentBlock::GetInfo() { return Shielded<int32_t>(0, [&] { return Data->GetInfo(); }); }

void ComponentBlock::Done() {
  Shielded(0, [&] {
    Data->Done();
    return 0;
  });
}

HostBool ComponentBlock::RegisterExtensionAs(char16_t** wsExtensionName) {
  return Shielded(kHostFalse, [&] {
    if (wsExtensionName == nullptr || Data->FMemoryManager == nullptr) return kHostFalse;
    std::string name;
    if (!Data->RegisterExtensionAs(name)) return kHostFalse;
    // The name is copied into a block from the host's memory manager, and the host's pointer is
    // set only once that copy succeeds.
    char16_t* text = StringToWideChar(name, Data->FMemoryManager);
    if (text == nullptr) return kHostFalse;
    *wsExtensionName = text;
    return platform::kHostTrue;
  });
}

int32_t ComponentBlock::GetNProps() { return Shielded<int32_t>(0, [&] { return Data->GetNProps(); }); }

int32_t ComponentBlock::FindProp(const char16_t* wsPropName) {
  return Shielded<int32_t>(-1, [&] { return Data->FindProp(WideCharToString(wsPropName)); });
}

// An empty name reaches the host as a null pointer rather than an allocated empty string; callers
// check the memory manager first.
const char16_t* ComponentBlock::HostName(const std::string& text) {
  if (text.empty()) return nullptr;
  return StringToWideChar(text, Data->FMemoryManager);
}

const char16_t* ComponentBlock::GetPropName(int32_t lPropNum, int32_t lPropAlias) {
  return Shielded<const char16_t*>(nullptr, [&]() -> const char16_t* {
    if (Data->FMemoryManager == nullptr) return nullptr;
    return HostName(Data->GetPropName(lPropNum, lPropAlias));
  });
}

HostBool ComponentBlock::GetPropVal(int32_t lPropNum, T1CVariant* pvarPropVal) {
  return Shielded(kHostFalse, [&] {
    if (pvarPropVal == nullptr || Data->FMemoryManager == nullptr) return kHostFalse;
    Variant value;
    if (!Data->GetPropVal(lPropNum, value)) return kHostFalse;
    return ToHost(To1CVariant(value, *pvarPropVal, Data->FMemoryManager));
  });
}

HostBool ComponentBlock::SetPropVal(int32_t lPropNum, T1CVariant* varPropVal) {
  return Shielded(kHostFalse, [&] {
    Variant value;
    if (varPropVal == nullptr || !From1CVariant(*varPropVal, value)) return kHostFalse;
    return ToHost(Data->SetPropVal(lPropNum, value));
  });
}

HostBool ComponentBlock::IsPropReadable(int32_t lPropNum) {
  return Shielded(kHostFalse, [&] { return ToHost(Data->IsPropReadable(lPropNum)); });
}

HostBool ComponentBlock::IsPropWritable(int32_t lPropNum) {
  return Shielded(kHostFalse, [&] { return ToHost(Data->IsPropWritable(lPropNum)); });
}

int32_t ComponentBlock::GetNMethods() {
  return Shielded<int32_t>(0, [&] { return Data->GetNMethods(); });
}

int32_t ComponentBlock::FindMethod(const char16_t* wsMethodName) {
  return Shielded<int32_t>(-1, [&] { return Data->FindMethod(WideCharToString(wsMethodName)); });
}

const char16_t* ComponentBlock::GetMethodName(int32_t lMethodNum, int32_t lMethodAlias) {
  return Shielded<const char16_t*>(nullptr, [&]() -> const char16_t* {
    if (Data->FMemoryManager == nullptr) return nullptr;
    return HostName(Data->GetMethodName(lMethodNum, lMethodAlias));
  });
}

int32_t ComponentBlock::GetNParams(int32_t lMethodNum) {
  return Shielded<int32_t>(0, [&] { return Data->GetNParams(lMethodNum); });
}

HostBool ComponentBlock::GetParamDefValue(int32_t lMethodNum, int32_t lParamNum,
                                          T1CVariant* pvarParamDefValue) {
  return Shielded(kHostFalse, [&] {
    if (pvarParamDefValue == nullptr || Data->FMemoryManager == nullptr) return kHostFalse;
    Variant value;
    // A missing default empties the host's record; without a memory manager the check above leaves
    // the record untouched.
    if (!Data->GetParamDefValue(lMethodNum, lParamNum, value)) {
      SetEmpty(*pvarParamDefValue);
      return kHostFalse;
    }
    return ToHost(To1CVariant(value, *pvarParamDefValue, Data->FMemoryManager));
  });
}

HostBool ComponentBlock::HasRetVal(int32_t lMethodNum) {
  return Shielded(kHostFalse, [&] { return ToHost(Data->HasRetVal(lMethodNum)); });
}

bool ComponentBlock::TakeParams(T1CVariant* paParams, int32_t lSizeArray, Params& params) {
  // A null array is accepted only with size 0, as for a method with no parameters; a negative size
  // is refused.
  if (lSizeArray < 0 || (lSizeArray > 0 && paParams == nullptr)) return false;
  params.assign(static_cast<size_t>(lSizeArray), Variant());
  for (int32_t i = 0; i < lSizeArray; ++i) {
    if (!From1CVariant(paParams[i], params[static_cast<size_t>(i)])) return false;
  }
  return true;
}

// Writes params.size() elements, which equals the host's array size from TakeParams, and stops at
// the first that cannot be written: earlier elements keep their new values and the host sees false
// although the method ran.
bool ComponentBlock::GiveParams(const Params& params, T1CVariant* paParams) {
  for (size_t i = 0; i < params.size(); ++i) {
    if (!To1CVariant(params[i], paParams[i], Data->FMemoryManager)) return false;
  }
  return true;
}

// Without a memory manager nothing could be handed back, so the method is not run: a
// driver method may have done its work (a registered receipt) while the host sees false.
HostBool ComponentBlock::CallAsProc(int32_t lMethodNum, T1CVariant* paParams, int32_t lSizeArray) {
  return Shielded(kHostFalse, [&] {
    Params params;
    if (Data->FMemoryManager == nullptr || !TakeParams(paParams, lSizeArray, params)) {
      return kHostFalse;
    }
    // False here means the method was not called or threw; the parameters are then not written
    // back.
    if (!Data->CallAsProc(lMethodNum, params)) return kHostFalse;
    return ToHost(GiveParams(params, paParams));
  });
}

HostBool ComponentBlock::CallAsFunc(int32_t lMethodNum, T1CVariant* pvarRetValue,
                                    T1CVariant* paParams, int32_t lSizeArray) {
  if (pvarRetValue == nullptr) return kHostFalse;
  // Every refusal leaves the empty value; a successful call overwrites it.
  SetEmpty(*pvarRetValue);
  return Shielded(kHostFalse, [&] {
    Params params;
    Variant result;
    if (Data->FMemoryManager == nullptr || !TakeParams(paParams, lSizeArray, params) ||
        !Data->CallAsFunc(lMethodNum, result, params)) {
      return kHostFalse;
    }
    // The result is written before the parameters, so a refused result block means no parameter is
    // written back.
    if (!To1CVariant(result, *pvarRetValue, Data->FMemoryManager)) return kHostFalse;
    return ToHost(GiveParams(params, paParams));
  });
}

void ComponentBlock::SetLocale(const char16_t* loc) {
  Shielded(0, [&] {
    Data->SetLocale(WideCharToString(loc));
    return 0;
  });
}

}  // namespace unt
