/*
 * Converts values between the host's variant and the framework's Variant, and copies texts into
 * blocks from the host's memory manager. Incoming values are read by type code, with dates in
 * calendar form turned into day counts and texts converted to UTF-8. Outgoing values set a type
 * code and field, and texts and binary data are first copied into host blocks. Each failure is
 * reported as false, and an outgoing variant that fails is marked empty.
 */
#include "addins/unt/host_value.h"

#include <cstring>
#include <limits>

#include "addins/unt/date_time.h"
#include "addins/unt/utf.h"

namespace unt {
namespace {

using platform::T1CVariant;

void* Allocate(platform::T1CMemoryManager* memory, size_t bytes) {
  // The manager takes a 32-bit size, so anything larger or a null manager yields null.
  if (memory == nullptr || bytes > std::numeric_limits<uint32_t>::max()) return nullptr;
  void* block = nullptr;
  if (!memory->AllocMemory(&block, static_cast<uint32_t>(bytes))) return nullptr;
  return block;
}

char16_t* CopyWide(std::u16string_view text, platform::T1CMemoryManager* memory) {
  // One extra unit holds the terminating zero.
  auto* block = static_cast<char16_t*>(Allocate(memory, (text.size() + 1) * sizeof(char16_t)));
  if (block == nullptr) return nullptr;
  std::memcpy(block, text.data(), text.size() * sizeof(char16_t));
  block[text.size()] = 0;
  return block;
}

bool WideOut(std::u16string_view text, T1CVariant& out, platform::T1CMemoryManager* memory) {
  // Limits the length so that (size + 1) * 2 bytes still fit in 32 bits.
  if (text.size() >= std::numeric_limits<uint32_t>::max() / 2) return false;
  char16_t* block = CopyWide(text, memory);
  if (block == nullptr) return false;
  out.Value.pwstrVal = block;
  // The length counts characters without the terminating zero.
  out.Value.wstrLen = static_cast<uint32_t>(text.size());
  return true;
}

bool BinaryOut(const BinaryData& data, T1CVariant& out, platform::T1CMemoryManager* memory) {
  const size_t size = data.bytes.size();
  // Larger data fails and leaves `out` untouched.
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  char* block = nullptr;
  // Empty data needs no block: the host gets a null pointer with length 0.
  if (size > 0) {
    block = static_cast<char*>(Allocate(memory, size));
    if (block == nullptr) return false;
    std::memcpy(block, data.bytes.data(), size);
  }
  out.Value.pstrVal = block;
  out.Value.strLen = static_cast<uint32_t>(size);
  return true;
}

}  // namespace

void SetEmpty(T1CVariant& PropVal) { PropVal.vt = platform::VTYPE_EMPTY; }

char16_t* StringToWideChar(std::string_view Source, platform::T1CMemoryManager* MemoryManager) {
  return CopyWide(Utf8ToUtf16(Source), MemoryManager);
}

bool From1CVariant(const T1CVariant& PropVal, Variant& Value) {
  const platform::TVarValue& v = PropVal.Value;
  // Cleared first, so a failing case leaves Value empty.
  Value = Variant();
  switch (PropVal.vt) {
    case platform::VTYPE_EMPTY: return true;
    case platform::VTYPE_NULL: Value = Null{}; return true;
    case platform::VTYPE_I2: Value = v.shortVal; return true;
    case platform::VTYPE_I4: Value = v.lVal; return true;
    case platform::VTYPE_R4: Value = v.fltVal; return true;
    case platform::VTYPE_R8: Value = v.dblVal; return true;
    case platform::VTYPE_DATE: Value = v.date; return true;
    case platform::VTYPE_TM: {
      std::optional<double> days = DateTimeFromTm(v.tmVal);
      if (!days) return false;
      Value = DateTime{*days};
      return true;
    }
    case platform::VTYPE_PSTR:
      // A null pointer reads as empty text; otherwise the text ends at its first zero byte.
      Value = std::string(v.pstrVal == nullptr ? "" : v.pstrVal);
      return true;
    case platform::VTYPE_ERROR: Value = ErrorCode{v.errCode}; return true;
    // Any non-zero host value counts as true.
    case platform::VTYPE_BOOL: Value = v.bVal != 0; return true;
    case platform::VTYPE_I1: Value = v.i8Val; return true;
    case platform::VTYPE_UI1: Value = v.ui8Val; return true;
    case platform::VTYPE_UI2: Value = v.ushortVal; return true;
    case platform::VTYPE_UI4: Value = v.ulVal; return true;
    case platform::VTYPE_I8: Value = v.llVal; return true;
    case platform::VTYPE_UI8: Value = v.ullVal; return true;
    case platform::VTYPE_INT: Value = v.intVal; return true;
    case platform::VTYPE_UINT: Value = v.uintVal; return true;
    case platform::VTYPE_HRESULT: Value = v.hRes; return true;
    case platform::VTYPE_PWSTR: Value = WideCharToString(v.pwstrVal); return true;
    case platform::VTYPE_BLOB:
      // A null pointer with length 0 is accepted as empty data, but with a non-zero length it
      // fails.
      if (v.pstrVal == nullptr && v.strLen > 0) return false;
      if (v.strLen > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
      // The length constructor keeps zero bytes inside the blob.
      Value = BinaryData{v.strLen == 0 ? std::string() : std::string(v.pstrVal, v.strLen)};
      return true;
    default: return false;  // interfaces, nested variants, CLSID, flags, illegal codes
  }
}

bool To1CVariant(const Variant& Value, T1CVariant& PropVal,
                 platform::T1CMemoryManager* MemoryManager) {
  platform::TVarValue& v = PropVal.Value;
  // Kinds without a block only copy a field and always succeed.
  bool ok = true;  // only the kinds that need a block can fail
  uint32_t vt = platform::VTYPE_EMPTY;
  switch (Value.kind()) {
    using K = Variant::Kind;
    case K::kEmpty: break;
    case K::kNull: vt = platform::VTYPE_NULL; break;
    case K::kI1: v.i8Val = Value.Get<int8_t>(), vt = platform::VTYPE_I1; break;
    case K::kI2: v.shortVal = Value.Get<int16_t>(), vt = platform::VTYPE_I2; break;
    case K::kI4: v.lVal = Value.Get<int32_t>(), vt = platform::VTYPE_I4; break;
    case K::kI8: v.llVal = Value.Get<int64_t>(), vt = platform::VTYPE_I8; break;
    case K::kUI1: v.ui8Val = Value.Get<uint8_t>(), vt = platform::VTYPE_UI1; break;
    case K::kUI2: v.ushortVal = Value.Get<uint16_t>(), vt = platform::VTYPE_UI2; break;
    case K::kUI4: v.ulVal = Value.Get<uint32_t>(), vt = platform::VTYPE_UI4; break;
    case K::kUI8: v.ullVal = Value.Get<uint64_t>(), vt = platform::VTYPE_UI8; break;
    case K::kR4: v.fltVal = Value.Get<float>(), vt = platform::VTYPE_R4; break;
    case K::kR8: v.dblVal = Value.Get<double>(), vt = platform::VTYPE_R8; break;
    case K::kCurrency:
      // The host gets currency as a plain double; the currency kind is not kept.
      v.dblVal = Value.ToDouble(), vt = platform::VTYPE_R8;
      break;
    case K::kDateTime: v.date = Value.Get<DateTime>().days, vt = platform::VTYPE_DATE; break;
    case K::kBool:
      v.bVal = Value.Get<bool>() ? platform::kHostTrue : platform::kHostFalse;
      vt = platform::VTYPE_BOOL;
      break;
    case K::kError: v.errCode = Value.Get<ErrorCode>().code, vt = platform::VTYPE_ERROR; break;
    case K::kWideText:
      ok = WideOut(Value.Get<std::u16string>(), PropVal, MemoryManager);
      vt = platform::VTYPE_PWSTR;
      break;
    case K::kText:
      // Framework text is UTF-8, so it is converted to UTF-16 before it is copied.
      ok = WideOut(Utf8ToUtf16(Value.Get<std::string>()), PropVal, MemoryManager);
      vt = platform::VTYPE_PWSTR;
      break;
    case K::kBinary:
      ok = BinaryOut(Value.Get<BinaryData>(), PropVal, MemoryManager);
      vt = platform::VTYPE_BLOB;
      break;
  }
  // The type code is written last; if a block failed, the host sees an empty value rather than a
  // text or blob with no data.
  PropVal.vt = ok ? vt : static_cast<uint32_t>(platform::VTYPE_EMPTY);
  return ok;
}

}  // namespace unt
