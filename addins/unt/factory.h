#pragma once
// The class registry: one factory per registered component class, in registration order.
//
// A driver library registers its class and binds its methods in the one function it must
// define, unt::RegisterAddInClasses() (see unt.h), for example:
//
//   void unt::RegisterAddInClasses() {
//     unt::RegisterAddInClass<TAddInNTolvena>(unt::SResourceName());
//     unt::AddFunc("GetVersion", "ПолучитьНомерВерсии", &TAddInNTolvena::MGetVersion);
//   }

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "addins/unt/addin.h"
#include "addins/unt/bindings.h"
#include "platform/addin_abi/addin_abi.h"

namespace unt {

// A class reference: the class's type name and how to make an object of it. One instance per
// class (AddInClassOf<T>); identity is the instance's address.
struct TAddInClass {
  std::string_view name;
  TAddIn* (*Create)();
};

template <class T>
const TAddInClass& AddInClassOf() {
  static_assert(std::is_base_of_v<TAddIn, T>, "a component class derives from TAddIn");
  static const TAddInClass kClass{T::kClassName, []() -> TAddIn* { return new T(); }};
  return kClass;
}

class TAddInFactory {
 public:
  explicit TAddInFactory(const TAddInClass& AddInClass) : AddInClass(AddInClass) {}
  TAddInFactory(const TAddInFactory&) = delete;
  TAddInFactory& operator=(const TAddInFactory&) = delete;

  // Creates a component block holding a new object of the class, with its factory set.
  // Null when the block or the object cannot be made (nothing is left allocated).
  platform::TComponentBase* New();
  // Destroys the object and its block (made by New) and sets `AddInData` to null.
  static void Delete(platform::TComponentBase*& AddInData);

  // Sets `ExtensionName` to AddInExtensionName; true when that is not empty.
  bool RegisterExtensionAs(std::string& ExtensionName) const;

  // Appends a binding; its number is its position.
  void AddFunc(std::unique_ptr<TMethodData> Binding);
  int32_t GetNMethods() const;
  int32_t FindMethod(std::string_view AMethodName) const;
  std::string GetMethodName(int32_t MethodNum, int32_t MethodAlias) const;
  // 0 for a number out of range.
  int32_t GetNParams(int32_t MethodNum) const;
  // False for a number out of range.
  bool HasRetVal(int32_t MethodNum) const;
  // False, calling nothing, for a number out of range. A failure raised by the method
  // passes out unchanged.
  bool CallAsProc(TAddIn& Instance, int32_t MethodNum, Params& Params) const;
  bool CallAsFunc(TAddIn& Instance, int32_t MethodNum, Variant& RetValue, Params& Params) const;

  const TAddInClass& AddInClass;
  std::string AddInExtensionName;

 private:
  const TMethodData* Binding(int32_t MethodNum) const;

  std::vector<std::unique_ptr<TMethodData>> MethodList;
};

// Registers a class under its type name at the end of the list; an earlier entry of the same
// name (ignoring ASCII case) is removed with its bindings.
void RegisterAddInClass(const TAddInClass& AddInClass);

// The factory of a registered class (by identity), or null.
TAddInFactory* GetClassFactory(const TAddInClass& AddInClass);

// The factory of the first class whose name equals `name` ignoring ASCII case, or null.
TAddInFactory* FindClassFactory(std::string_view name);

// The registered class names joined with '|' as zero-terminated UTF-16, built once (safe
// across threads) and kept by the library until it unloads. Null when it cannot be built;
// a later call tries again.
const char16_t* ClassNamesText();

// Registers class T (its `kClassName`) and sets its extension name.
template <class T>
void RegisterAddInClass(std::string AddInExtensionName) {
  RegisterAddInClass(AddInClassOf<T>());
  GetClassFactory(AddInClassOf<T>())->AddInExtensionName = std::move(AddInExtensionName);
}

// Binds `Method` of the registered class T under its English and Russian names; the
// parameter count chooses the binding. Returns false, binding nothing, when T is not
// registered.
template <class T, class... P>
bool AddFunc(std::string Name, std::string NameAlias, Variant (T::*Method)(P...)) {
  TAddInFactory* factory = GetClassFactory(AddInClassOf<T>());
  if (factory == nullptr) return false;
  factory->AddFunc(std::make_unique<TFuncData<T, P...>>(std::move(Name), std::move(NameAlias), Method));
  return true;
}

}  // namespace unt
