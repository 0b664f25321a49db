#pragma once
// The add-in test host: loads an add-in library with dlopen, finds its four exports, creates
// objects through them and drives the objects' interfaces as the accounting platform does.
//
//   std::string error;
//   auto s = addin_host::Session::Start(path, u"TAddInNTolvena", RTLD_NOW | RTLD_LOCAL, &error);
//   ASSERT_NE(s, nullptr) << error;
//   ASSERT_TRUE(s->Attach());
//   addin_host::CallResult r = s->object->Call(u"GetVersion", {});
//   // r.ok, r.ret (the return record), r.params (the records after write-back),
//   // s->connection.errors(), s->memory.RefuseAllocation(n), ...

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/addin_abi/addin_abi.h"
#include "testing/addin_host/host_memory.h"
#include "testing/addin_host/host_values.h"

namespace addin_host {

class Object;

class Library {
 public:
  // Loads the library with dlopen(path, flags) and finds its exports; null, with the reason
  // in `error`, when it cannot be loaded or lacks an export.
  static std::unique_ptr<Library> Open(const std::string& path, int flags, std::string* error);
  ~Library();  // dlclose; REQUIRES: every Object made from it is gone
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The exports, called as they are.
  platform::TAppCapabilities SetPlatformCapabilities(platform::TAppCapabilities c) const;
  const char16_t* GetClassNames() const;
  int32_t GetClassObject(const char16_t* name, platform::TComponentBase** intf) const;
  int32_t DestroyObject(platform::TComponentBase** intf) const;

  // GetClassObject for `class_name`; null when the library answers 0.
  std::unique_ptr<Object> Create(std::u16string_view class_name);

 private:
  Library() = default;

  void* handle_ = nullptr;
  platform::SetPlatformCapabilitiesFn set_platform_capabilities_ = nullptr;
  platform::GetClassNamesFn get_class_names_ = nullptr;
  platform::GetClassObjectFn get_class_object_ = nullptr;
  platform::DestroyObjectFn destroy_object_ = nullptr;
};

// The host's view of a call: the answer, the return value and every parameter record after
// the call (written back or as given).
struct CallResult {
  bool ok = false;
  platform::T1CVariant ret{};
  std::vector<platform::T1CVariant> params;
};

// One component object; destroyed through DestroyObject when it goes.
class Object {
 public:
  Object(const Library& library, platform::TComponentBase* intf);
  ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // The three interfaces at the object's address and one and two pointers further.
  platform::TInitDoneBase& InitDone() const;
  platform::TLanguageExtenderBase& Extender() const;
  platform::TLocaleBase& Locale() const;

  // Init with the connection, then setMemManager; true when both answer true.
  bool Attach(HostConnection& connection, HostMemory& memory);

  // RegisterExtensionAs: the name, or nullopt when it answers false. `out` receives the raw
  // pointer the library wrote (or keeps its value) when given.
  std::optional<std::u16string> ExtensionName(char16_t** out = nullptr);

  // The method's name for an alias, or nullopt for a null answer.
  std::optional<std::u16string> MethodName(int32_t method, int32_t alias);

  // FindMethod, then CallAsFunc (or CallAsProc) with `params` as the array. A name that is not
  // found gives ok false without a call.
  CallResult Call(std::u16string_view method, std::vector<platform::T1CVariant> params);
  CallResult CallProc(std::u16string_view method, std::vector<platform::T1CVariant> params);

  // DestroyObject now; the answer. Later calls answer -1.
  int32_t Destroy();

 private:
  CallResult Invoke(std::u16string_view method, std::vector<platform::T1CVariant> params,
                    bool as_function);

  const Library& library_;
  platform::TComponentBase* intf_;
};

// The usual start of a test: a loaded library, one object of a class, and the host's
// memory, connection and strings (the object is not attached yet).
struct Session {
  // Null, with the reason in `error`, when the library cannot be loaded or the object made.
  static std::unique_ptr<Session> Start(const std::string& path, std::u16string_view class_name,
                                        int flags, std::string* error);

  // Init with `connection` and setMemManager with `memory`; true when both answer true.
  bool Attach() { return object->Attach(connection, memory); }

  // Declared before the library, so the object and then the library go first.
  HostMemory memory;
  HostConnection connection;
  HostStrings strings;
  std::unique_ptr<Library> library;
  std::unique_ptr<Object> object;

 private:
  Session() = default;
};

}  // namespace addin_host
