// The binary layout the host relies on, checked without the interface classes the libraries
// are built from: every entry of the three component tables is called through the raw table
// pointer at its expected slot, and the host's connection and memory manager are plain tables
// of function pointers. The host's C++ ABI puts the virtual destructor first, in two slots
// (complete and deleting destructor); the entries follow in order.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

// The value record and its type codes; of the interface classes only their type information.
#include "platform/addin_abi/addin_abi.h"

namespace {

using platform::T1CVariant;
using HostBool = int32_t;
constexpr HostBool kTrue = -1;

// Calls entry `slot` of the table the interface points at, as the host does: the interface
// pointer first, then the entry's arguments.
template <class R, class... A>
R CallSlot(void* intf, int slot, A... args) {
  void* const* table = *static_cast<void* const* const*>(intf);
  R (*entry)(void*, A...);
  std::memcpy(&entry, &table[slot], sizeof entry);
  return entry(intf, args...);
}

// What the library did to the host's objects.
struct HostRecord {
  std::vector<std::u16string> reports;  // AddError descriptions
  std::vector<std::string> stray;       // calls at a slot that is not the entry's
  std::vector<void*> blocks;            // from AllocMemory
  int frees = 0;
};
HostRecord host;

HostBool AddError(void*, uint16_t code, const char16_t* source, const char16_t* descr, int32_t) {
  EXPECT_EQ(code, platform::ADDIN_E_INFO);
  EXPECT_EQ(std::u16string(source), u"TSlotProbe");
  host.reports.emplace_back(descr);
  return kTrue;
}
template <int N>
HostBool StrayConnection(void*, uint16_t, const char16_t*, const char16_t*, int32_t) {
  host.stray.push_back("connection slot " + std::to_string(N));
  return 0;
}
HostBool AllocMemory(void*, void** block, uint32_t bytes) {
  *block = std::malloc(bytes);
  host.blocks.push_back(*block);
  return *block != nullptr ? kTrue : 0;
}
void FreeMemory(void*, void**) { ++host.frees; }
template <int N>
HostBool StrayMemory(void*, void**, uint32_t) {
  host.stray.push_back("memory slot " + std::to_string(N));
  return 0;
}

using AnyEntry = void (*)();
template <class F>
AnyEntry Entry(F* f) {
  return reinterpret_cast<AnyEntry>(f);
}

// A host object's table as the ABI lays it out: the offset to the object's top and its type
// (which only the sanitizer build's type checks read), then the slots. The destructor slots
// and the slot past the last entry catch a call at the wrong place.
template <size_t N>
struct RawTable {
  ptrdiff_t offset_to_top;
  const std::type_info* type;
  AnyEntry slots[N];
};
const RawTable<4> kConnectionTable{
    0, &typeid(platform::TAddInDefBase),
    {Entry(StrayConnection<0>), Entry(StrayConnection<1>), Entry(AddError),
     Entry(StrayConnection<3>)}};
const RawTable<5> kMemoryTable{
    0, &typeid(platform::T1CMemoryManager),
    {Entry(StrayMemory<0>), Entry(StrayMemory<1>), Entry(AllocMemory), Entry(FreeMemory),
     Entry(StrayMemory<4>)}};

// A host object as the library receives it: a word holding the address of its first slot.
struct RawHostObject {
  const AnyEntry* table;
};
RawHostObject connection{kConnectionTable.slots};
RawHostObject memory{kMemoryTable.slots};

T1CVariant Int(int32_t n) {
  T1CVariant v{};
  v.vt = platform::VTYPE_I4;
  v.Value.lVal = n;
  return v;
}
T1CVariant Text(const char16_t* text) {
  T1CVariant v{};
  v.vt = platform::VTYPE_PWSTR;
  v.Value.pwstrVal = const_cast<char16_t*>(text);
  v.Value.wstrLen = static_cast<uint32_t>(std::char_traits<char16_t>::length(text));
  return v;
}
std::u16string TextOf(const T1CVariant& v) {
  EXPECT_EQ(v.vt, platform::VTYPE_PWSTR);
  return v.vt == platform::VTYPE_PWSTR ? std::u16string(v.Value.pwstrVal, v.Value.wstrLen)
                                       : std::u16string();
}

TEST(SlotLayout, EveryEntryAtItsSlot) {
  void* library = dlopen(EXAMPLE_TWO_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  int32_t (*get_class_object)(const char16_t*, void**);
  int32_t (*destroy_object)(void**);
  void* symbol = dlsym(library, "GetClassObject");
  std::memcpy(&get_class_object, &symbol, sizeof symbol);
  symbol = dlsym(library, "DestroyObject");
  std::memcpy(&destroy_object, &symbol, sizeof symbol);
  ASSERT_NE(get_class_object, nullptr);
  ASSERT_NE(destroy_object, nullptr);
  void* object = nullptr;
  get_class_object(u"TSlotProbe", &object);
  ASSERT_NE(object, nullptr);
  // The interfaces at the object's address and one and two pointers further.
  void* interfaces[] = {object, static_cast<void**>(object) + 1, static_cast<void**>(object) + 2};

  struct Row {
    int intf;  // 0 init and shutdown, 1 language extender, 2 locale
    int slot;
    const char* entry;
    std::u16string reached;  // the operation the entry reached, as the probe reports it
    std::function<void(void* intf, int slot)> call;  // calls the entry and checks its answer
  } rows[] = {
      {0, 2, "Init", u"Init",
       [](void* i, int s) { EXPECT_EQ(CallSlot<HostBool>(i, s, &connection), kTrue); }},
      {0, 3, "setMemManager", u"",
       [](void* i, int s) { EXPECT_EQ(CallSlot<HostBool>(i, s, &memory), kTrue); }},
      {0, 4, "GetInfo", u"GetInfo",
       [](void* i, int s) { EXPECT_EQ(CallSlot<int32_t>(i, s), 2000); }},
      {1, 2, "RegisterExtensionAs", u"RegisterExtensionAs",
       [](void* i, int s) {
         char16_t* name = nullptr;
         EXPECT_EQ(CallSlot<HostBool>(i, s, &name), kTrue);
         ASSERT_NE(name, nullptr);
         EXPECT_EQ(std::u16string(name), u"SlotProbe");
         EXPECT_EQ(static_cast<void*>(name), host.blocks.back());
       }},
      {1, 3, "GetNProps", u"GetNProps",
       [](void* i, int s) { EXPECT_EQ(CallSlot<int32_t>(i, s), 1); }},
      {1, 4, "FindProp", u"FindProp Свойство",
       [](void* i, int s) { EXPECT_EQ(CallSlot<int32_t>(i, s, u"Свойство"), 0); }},
      {1, 5, "GetPropName", u"GetPropName 0 1",
       [](void* i, int s) {
         const char16_t* name = CallSlot<const char16_t*>(i, s, int32_t{0}, int32_t{1});
         ASSERT_NE(name, nullptr);
         EXPECT_EQ(std::u16string(name), u"Свойство");
       }},
      {1, 6, "GetPropVal", u"GetPropVal 0",
       [](void* i, int s) {
         T1CVariant value = Int(-1);
         EXPECT_EQ(CallSlot<HostBool>(i, s, int32_t{0}, &value), kTrue);
         EXPECT_EQ(TextOf(value), u"значение");
       }},
      {1, 7, "SetPropVal", u"SetPropVal 0 7",
       [](void* i, int s) {
         T1CVariant value = Int(7);
         EXPECT_EQ(CallSlot<HostBool>(i, s, int32_t{0}, &value), kTrue);
       }},
      {1, 8, "IsPropReadable", u"IsPropReadable 0",
       [](void* i, int s) { EXPECT_EQ(CallSlot<HostBool>(i, s, int32_t{0}), kTrue); }},
      {1, 9, "IsPropWritable", u"IsPropWritable 0",
       [](void* i, int s) { EXPECT_EQ(CallSlot<HostBool>(i, s, int32_t{0}), kTrue); }},
      {1, 10, "GetNMethods", u"GetNMethods",
       [](void* i, int s) { EXPECT_EQ(CallSlot<int32_t>(i, s), 2); }},
      {1, 11, "FindMethod", u"FindMethod ДобавитьЗнак",
       [](void* i, int s) { EXPECT_EQ(CallSlot<int32_t>(i, s, u"ДобавитьЗнак"), 1); }},
      {1, 12, "GetMethodName", u"GetMethodName 1 1",
       [](void* i, int s) {
         const char16_t* name = CallSlot<const char16_t*>(i, s, int32_t{1}, int32_t{1});
         ASSERT_NE(name, nullptr);
         EXPECT_EQ(std::u16string(name), u"ДобавитьЗнак");
       }},
      {1, 13, "GetNParams", u"GetNParams 1",
       [](void* i, int s) { EXPECT_EQ(CallSlot<int32_t>(i, s, int32_t{1}), 2); }},
      {1, 14, "GetParamDefValue", u"GetParamDefValue 1 0",
       [](void* i, int s) {
         T1CVariant value = Int(7);
         EXPECT_EQ(CallSlot<HostBool>(i, s, int32_t{1}, int32_t{0}, &value), 0);
         EXPECT_EQ(value.vt, platform::VTYPE_EMPTY);
       }},
      {1, 15, "HasRetVal", u"HasRetVal 0",
       [](void* i, int s) { EXPECT_EQ(CallSlot<HostBool>(i, s, int32_t{0}), kTrue); }},
      {1, 16, "CallAsProc", u"CallAsProc 1",
       [](void* i, int s) {
         T1CVariant params[] = {Text(u"a"), Text(u"")};
         EXPECT_EQ(CallSlot<HostBool>(i, s, int32_t{1}, params, int32_t{2}), kTrue);
         EXPECT_EQ(TextOf(params[1]), u"a!");
       }},
      {1, 17, "CallAsFunc", u"CallAsFunc 0",
       [](void* i, int s) {
         T1CVariant ret{};
         T1CVariant params[] = {Int(42)};
         EXPECT_EQ(CallSlot<HostBool>(i, s, int32_t{0}, &ret, params, int32_t{1}), kTrue);
         EXPECT_EQ(ret.vt, platform::VTYPE_I4);
         EXPECT_EQ(ret.Value.lVal, 42);
       }},
      {2, 2, "SetLocale", u"SetLocale ru_RU",
       [](void* i, int s) { CallSlot<void>(i, s, u"ru_RU"); }},
      {0, 5, "Done", u"Done", [](void* i, int s) { CallSlot<void>(i, s); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    size_t reports = host.reports.size();
    row.call(interfaces[row.intf], row.slot);
    std::vector<std::u16string> reached(host.reports.begin() + static_cast<long>(reports),
                                        host.reports.end());
    EXPECT_EQ(reached, row.reached.empty() ? std::vector<std::u16string>{}
                                           : std::vector<std::u16string>{row.reached});
  }
  EXPECT_EQ(host.stray, std::vector<std::string>{});
  EXPECT_EQ(host.frees, 0);  // the host's blocks are the host's to free

  EXPECT_EQ(destroy_object(&object), 0);
  for (void* block : host.blocks) std::free(block);
  dlclose(library);
}

}  // namespace
