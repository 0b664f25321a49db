// The add-ins' reading of the host's value records and their conversions: any record the host can
// hand over is either refused or becomes a value that converts and goes back without a crash.

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "addins/unt/host_value.h"
#include "addins/unt/utf.h"
#include "addins/unt/variant.h"
#include "fuzz/fuzz_check.h"

namespace {

using verolin::fuzz::Require;

class MallocMemory : public platform::T1CMemoryManager {
 public:
  platform::HostBool AllocMemory(void** pMemory, uint32_t ulCountByte) override {
    *pMemory = std::malloc(ulCountByte == 0 ? 1 : ulCountByte);
    return *pMemory != nullptr;
  }
  void FreeMemory(void** pMemory) override {
    std::free(*pMemory);
    *pMemory = nullptr;
  }
};

// Frees what To1CVariant took from the manager.
void Release(platform::T1CVariant& v, MallocMemory& memory) {
  if (v.vt == platform::VTYPE_PWSTR) memory.FreeMemory(reinterpret_cast<void**>(&v.Value.pwstrVal));
  if (v.vt == platform::VTYPE_BLOB) memory.FreeMemory(reinterpret_cast<void**>(&v.Value.pstrVal));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte: the record's type; the rest: its value bytes, or the text or binary it points to.
  platform::T1CVariant record{};
  record.vt = data[0] % 26;
  std::string bytes(verolin::fuzz::AsText(data + 1, size - 1));
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  if (record.vt == platform::VTYPE_PSTR || record.vt == platform::VTYPE_BLOB) {
    record.Value.pstrVal = bytes.data();  // a zero byte ends a PSTR: the string keeps one after
    record.Value.strLen = static_cast<uint32_t>(bytes.size());
  } else if (record.vt == platform::VTYPE_PWSTR) {
    record.Value.pwstrVal = units.data();
    record.Value.wstrLen = static_cast<uint32_t>(units.size());
  } else {
    std::memcpy(record.Value.raw, bytes.data(), std::min(bytes.size(), sizeof record.Value.raw));
  }

  unt::Variant value;
  if (!unt::From1CVariant(record, value)) {
    Require(value.kind() == unt::Variant::Kind::kEmpty, "a refused record leaves a value behind");
    return 0;
  }
  const std::string text = value.ToText();
  try {
    value.ToBool();
  } catch (const std::invalid_argument&) {
  }
  try {
    value.ToDouble();
  } catch (const std::invalid_argument&) {
  }
  unt::Utf8ToUtf16(text);

  MallocMemory memory;
  platform::T1CVariant back{};
  Require(unt::To1CVariant(value, back, &memory), "a value cannot go back to the host");
  unt::Variant again;
  Require(unt::From1CVariant(back, again), "a value sent to the host cannot be read again");
  Release(back, memory);
  return 0;
}
