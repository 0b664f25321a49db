// The four functions the host looks up in an add-in library. They are the library's only
// exported symbols (see the version script); no failure leaves them.

#include <atomic>
#include <mutex>

#include "addins/unt/factory.h"
#include "addins/unt/unt.h"
#include "addins/unt/utf.h"
#include "platform/addin_abi/addin_abi.h"

#define UNT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int32_t> AppCapabilities{platform::eAppCapabilitiesInvalid};

void EnsureRegistered() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      unt::RegisterAddInClasses();
    } catch (...) {
      // The classes registered before the failure stay; the host sees only those.
    }
  });
}

}  // namespace

UNT_EXPORT platform::TAppCapabilities SetPlatformCapabilities(
    platform::TAppCapabilities Capabilities) {
  AppCapabilities = Capabilities;
  return platform::eAppCapabilities1;
}

UNT_EXPORT int32_t DestroyObject(platform::TComponentBase** pIntf) {
  if (pIntf == nullptr || *pIntf == nullptr) return -1;
  unt::TAddInFactory::Delete(*pIntf);
  return 0;
}

UNT_EXPORT int32_t GetClassObject(const char16_t* wsName, platform::TComponentBase** pIntf) {
  if (pIntf == nullptr || *pIntf != nullptr) return 0;
  try {
    EnsureRegistered();
    unt::TAddInFactory* factory = unt::FindClassFactory(unt::WideCharToString(wsName));
    if (factory == nullptr) return 0;
    platform::TComponentBase* block = factory->New();
    if (block == nullptr) return 0;
    *pIntf = block;
    // The block's address where it fits the 32-bit answer; elsewhere any non-zero value.
    if constexpr (sizeof(void*) == sizeof(int32_t)) {
      return static_cast<int32_t>(reinterpret_cast<uintptr_t>(block));
    } else {
      return 1;
    }
  } catch (...) {
    return 0;
  }
}

UNT_EXPORT const char16_t* GetClassNames() {
  try {
    EnsureRegistered();
    return unt::ClassNamesText();
  } catch (...) {
    return nullptr;
  }
}
