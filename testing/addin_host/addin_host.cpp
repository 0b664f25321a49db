/*
 * Implements the add-in test host on top of dlopen and dlsym. Library holds the handle and the
 * four export pointers, and Create asks GetClassObject for an object. Object finds the object's
 * three interfaces in consecutive pointer slots at its address, and turns method names into
 * FindMethod numbers before calling CallAsFunc or CallAsProc. Session::Start loads a library and
 * creates one object. Attach must run before any calls, and every Object must be gone before its
 * Library closes.
 */
#include "testing/addin_host/addin_host.h"

#include <dlfcn.h>

namespace addin_host {

std::unique_ptr<Library> Library::Open(const std::string& path, int flags, std::string* error) {
  std::unique_ptr<Library> library(new Library());
  library->handle_ = dlopen(path.c_str(), flags);
  if (library->handle_ == nullptr) {
    // The dlerror text describes the failed dlopen; it is read at once because the next dl call
    // replaces it.
    if (error) *error = dlerror();
    return nullptr;
  }
  // Each export is looked up by name and cast to the type of the member it fills; because of ||,
  // the lookups stop at the first missing export, which is named in `error`.
  auto find = [&](const char* name, auto& fn) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library->handle_, name));
    if (fn == nullptr && error) *error = std::string("no export ") + name + " in " + path;
    return fn != nullptr;
  };
  if (!find(platform::kSetPlatformCapabilities, library->set_platform_capabilities_) ||
      !find(platform::kGetClassNames, library->get_class_names_) ||
      !find(platform::kGetClassObject, library->get_class_object_) ||
      !find(platform::kDestroyObject, library->destroy_object_)) {
    // Returning null destroys the partly filled Library, and its destructor closes the handle.
    return nullptr;
  }
  return library;
}

Library::~Library() {
  if (handle_ != nullptr) dlclose(handle_);
}

platform::TAppCapabilities Library::SetPlatformCapabilities(platform::TAppCapabilities c) const {
  return set_platform_capabilities_(c);
}

const char16_t* Library::GetClassNames() const { return get_class_names_(); }

int32_t Library::GetClassObject(const char16_t* name, platform::TComponentBase** intf) const {
  return get_class_object_(name, intf);
}

int32_t Library::DestroyObject(platform::TComponentBase** intf) const {
  return destroy_object_(intf);
}

std::unique_ptr<Object> Library::Create(std::u16string_view class_name) {
  std::u16string name(class_name);
  platform::TComponentBase* intf = nullptr;
  // The library signals failure either with 0 or with no interface; on success a new Object owns
  // the pointer and destroys it through this Library.
  if (GetClassObject(name.c_str(), &intf) == 0 || intf == nullptr) return nullptr;
  return std::make_unique<Object>(*this, intf);
}

Object::Object(const Library& library, platform::TComponentBase* intf)
    : library_(library), intf_(intf) {}

Object::~Object() { Destroy(); }

// The host knows only the address of the first interface; the others follow it.
platform::TInitDoneBase& Object::InitDone() const {
  return *reinterpret_cast<platform::TInitDoneBase*>(reinterpret_cast<void**>(intf_));
}

platform::TLanguageExtenderBase& Object::Extender() const {
  // Extender is one pointer-sized slot past the object's address and Locale is two: 4 and 8 bytes
  // on a 32-bit host, 8 and 16 on a 64-bit one.
  return *reinterpret_cast<platform::TLanguageExtenderBase*>(reinterpret_cast<void**>(intf_) + 1);
}

platform::TLocaleBase& Object::Locale() const {
  return *reinterpret_cast<platform::TLocaleBase*>(reinterpret_cast<void**>(intf_) + 2);
}

bool Object::Attach(HostConnection& connection, HostMemory& memory) {
  // Both are called even when Init answers false, so setMemManager is always attempted.
  bool init = InitDone().Init(&connection) != 0;
  bool mem = InitDone().setMemManager(&memory) != 0;
  return init && mem;
}

std::optional<std::u16string> Object::ExtensionName(char16_t** out) {
  // Starts from the caller's value in *out, so *out keeps that value when the library writes
  // nothing.
  char16_t* name = out ? *out : nullptr;
  bool ok = Extender().RegisterExtensionAs(&name) != 0;
  if (out) *out = name;
  if (!ok) return std::nullopt;
  // A true answer with a null name gives an empty string.
  return name == nullptr ? std::u16string() : std::u16string(name);
}

std::optional<std::u16string> Object::MethodName(int32_t method, int32_t alias) {
  const char16_t* name = Extender().GetMethodName(method, alias);
  if (name == nullptr) return std::nullopt;
  return std::u16string(name);
}

CallResult Object::Call(std::u16string_view method, std::vector<platform::T1CVariant> params) {
  return Invoke(method, std::move(params), /*as_function=*/true);
}

CallResult Object::CallProc(std::u16string_view method, std::vector<platform::T1CVariant> params) {
  return Invoke(method, std::move(params), /*as_function=*/false);
}

CallResult Object::Invoke(std::u16string_view method, std::vector<platform::T1CVariant> params,
                          bool as_function) {
  CallResult r;
  // VTYPE_ILLEGAL stays in ret when no return value is written, as for unknown names, for
  // CallProc, and for a function that leaves ret alone.
  r.ret = OfType(platform::VTYPE_ILLEGAL);
  r.params = std::move(params);
  std::u16string name(method);
  int32_t number = Extender().FindMethod(name.c_str());
  // An unknown name returns ok false with the params as given.
  if (number < 0) return r;
  // An empty vector is passed as a null array of size 0; otherwise the library writes
  // out-parameters straight into r.params.
  platform::T1CVariant* array = r.params.empty() ? nullptr : r.params.data();
  const auto size = static_cast<int32_t>(r.params.size());
  r.ok = (as_function ? Extender().CallAsFunc(number, &r.ret, array, size)
                      : Extender().CallAsProc(number, array, size)) != 0;
  return r;
}

// This also runs from ~Object, so an explicit Destroy is followed by a second DestroyObject on the
// same intf_ member.
int32_t Object::Destroy() { return library_.DestroyObject(&intf_); }


std::unique_ptr<Session> Session::Start(const std::string& path, std::u16string_view class_name,
                                        int flags, std::string* error) {
  std::unique_ptr<Session> session(new Session());
  session->library = Library::Open(path, flags, error);
  // Open has already filled in `error`.
  if (session->library == nullptr) return nullptr;
  session->object = session->library->Create(class_name);
  if (session->object == nullptr) {
    // This also covers GetClassObject giving a null interface, not just an answer of 0.
    if (error) *error = "GetClassObject answered 0";
    return nullptr;
  }
  return session;
}

}  // namespace addin_host
