/*
 * Keeps the process-wide class registry and each factory's method table. A registry entry pairs a
 * class name with the factory that owns that class's bindings; a mutex guards the list, and a
 * one-entry cache speeds GetClassFactory. Classes are found by identity when bindings are added
 * and by name when the host asks. The joined class-name text is built on first request and kept. A
 * method number is a binding's position in its factory, checked against the list before every use.
 */
#include "addins/unt/factory.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "addins/unt/utf.h"

namespace unt {
namespace {

struct Entry {
  std::string key;
  std::unique_ptr<TAddInFactory> factory;
};

// Process-wide state of the library: made on first use, released when the library unloads.
struct Registry {
  // Guards entries and both caches; each public function holds it for its whole body.
  std::mutex mu;
  std::vector<Entry> entries;
  // Cache for GetClassFactory: the class last looked up and its factory.
  const TAddInClass* last_class = nullptr;
  TAddInFactory* last_factory = nullptr;
  // Unset until ClassNamesText succeeds; after that the stored text is returned.
  std::optional<std::u16string> class_names;
};

Registry& State() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterAddInClass(const TAddInClass& AddInClass) {
  Registry& r = State();
  std::lock_guard lock(r.mu);
  // Destroying the old entry frees its factory and all its bindings.
  std::erase_if(r.entries,
                [&](const Entry& e) { return SameAsciiIgnoringCase(e.key, AddInClass.name); });
  // The cached factory may just have been released.
  r.last_class = nullptr;
  r.last_factory = nullptr;
  r.entries.push_back(Entry{std::string(AddInClass.name), std::make_unique<TAddInFactory>(AddInClass)});
}

TAddInFactory* GetClassFactory(const TAddInClass& AddInClass) {
  Registry& r = State();
  std::lock_guard lock(r.mu);
  // Repeated AddFunc calls for one class skip the scan.
  if (r.last_class == &AddInClass) return r.last_factory;
  for (const Entry& e : r.entries) {
    if (&e.factory->AddInClass == &AddInClass) {
      r.last_class = &AddInClass;
      r.last_factory = e.factory.get();
      return r.last_factory;
    }
  }
  return nullptr;
}

TAddInFactory* FindClassFactory(std::string_view name) {
  Registry& r = State();
  std::lock_guard lock(r.mu);
  for (const Entry& e : r.entries) {
    if (SameAsciiIgnoringCase(e.key, name)) return e.factory.get();
  }
  return nullptr;
}

const char16_t* ClassNamesText() {
  Registry& r = State();
  std::lock_guard lock(r.mu);
  if (!r.class_names) {
    try {
      std::string joined;
      for (const Entry& e : r.entries) {
        // Entries are joined in registration order, e.g. "TAddInNTolvena|TEmptyAddIn".
        if (!joined.empty()) joined += '|';
        joined += e.key;
      }
      r.class_names = Utf8ToUtf16(joined);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  // The pointer stays valid while class_names is not reassigned.
  return r.class_names->c_str();
}

bool TAddInFactory::RegisterExtensionAs(std::string& ExtensionName) const {
  ExtensionName = AddInExtensionName;
  return !ExtensionName.empty();
}

void TAddInFactory::AddFunc(std::unique_ptr<TMethodData> Binding) {
  MethodList.push_back(std::move(Binding));
}

int32_t TAddInFactory::GetNMethods() const { return static_cast<int32_t>(MethodList.size()); }

int32_t TAddInFactory::FindMethod(std::string_view AMethodName) const {
  // All English names first, so an English name wins over an equal Russian alias.
  for (size_t i = 0; i < MethodList.size(); ++i) {
    if (SameTextIgnoringCase(MethodList[i]->Name, AMethodName)) return static_cast<int32_t>(i);
  }
  // In the first example library "Pong" is method 12's alias and method 13's name, and the first
  // pass returns 13; of two methods named "Echo" the first pass returns index 0.
  for (size_t i = 0; i < MethodList.size(); ++i) {
    if (SameTextIgnoringCase(MethodList[i]->NameAlias, AMethodName)) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

const TMethodData* TAddInFactory::Binding(int32_t MethodNum) const {
  // Checking the sign first keeps the size_t cast from turning -1 into a huge index.
  if (MethodNum < 0 || static_cast<size_t>(MethodNum) >= MethodList.size()) return nullptr;
  return MethodList[static_cast<size_t>(MethodNum)].get();
}

std::string TAddInFactory::GetMethodName(int32_t MethodNum, int32_t MethodAlias) const {
  const TMethodData* b = Binding(MethodNum);
  if (b == nullptr) return std::string();
  // Alias 0 selects the English name and 1 the Russian; any other number gives empty text.
  if (MethodAlias == 0) return b->Name;
  if (MethodAlias == 1) return b->NameAlias;
  return std::string();
}

int32_t TAddInFactory::GetNParams(int32_t MethodNum) const {
  const TMethodData* b = Binding(MethodNum);
  return b == nullptr ? 0 : b->GetNParams();
}

bool TAddInFactory::HasRetVal(int32_t MethodNum) const {
  const TMethodData* b = Binding(MethodNum);
  return b != nullptr && b->HasRetVal();
}

bool TAddInFactory::CallAsProc(TAddIn& Instance, int32_t MethodNum, Params& Params) const {
  const TMethodData* b = Binding(MethodNum);
  return b != nullptr && b->CallAsProc(Instance, Params);
}

bool TAddInFactory::CallAsFunc(TAddIn& Instance, int32_t MethodNum, Variant& RetValue,
                               Params& Params) const {
  const TMethodData* b = Binding(MethodNum);
  return b != nullptr && b->CallAsFunc(Instance, RetValue, Params);
}

}  // namespace unt
