/*
 * Builds the platform's value records the way a host would, and reads texts and bytes back out of
 * them. Each builder starts from OfType's zeroed record and sets a single Value member.
 * HostStrings keeps the text that a string record points at, so such a record stays usable only
 * while its HostStrings lives.
 */
#include "testing/addin_host/host_values.h"

#include <cstring>

#include "addins/unt/utf.h"

namespace addin_host {

using platform::T1CVariant;

T1CVariant OfType(uint32_t vt) {
  T1CVariant v;
  // Zeroing the whole record first leaves every member except the one set below at zero, so a
  // reader that looks at another member sees zeros rather than stack garbage.
  std::memset(&v, 0, sizeof v);
  v.vt = vt;
  return v;
}

T1CVariant HostStrings::Wide(std::u16string_view text, int64_t length) {
  // A deque keeps earlier elements in place when one is appended, so pointers handed out by
  // previous calls keep pointing at their text.
  std::u16string& kept = wide_.emplace_back(text);
  T1CVariant v = OfType(platform::VTYPE_PWSTR);
  v.Value.pwstrVal = kept.data();
  // A negative length means the kept text's own length; an explicit one is stored as given, e.g.
  // Wide(u"abc", 1) gives wstrLen 1 over a three-unit text.
  v.Value.wstrLen = static_cast<uint32_t>(length < 0 ? static_cast<int64_t>(kept.size()) : length);
  return v;
}

T1CVariant HostStrings::Narrow(std::string_view bytes) {
  std::string& kept = narrow_.emplace_back(bytes);
  T1CVariant v = OfType(platform::VTYPE_PSTR);
  v.Value.pstrVal = kept.data();
  v.Value.strLen = static_cast<uint32_t>(kept.size());
  return v;
}

T1CVariant HostStrings::Blob(std::string_view bytes) {
  // Same kept bytes and strLen as Narrow; only the type tag differs.
  T1CVariant v = Narrow(bytes);
  v.vt = platform::VTYPE_BLOB;
  return v;
}

T1CVariant Empty() { return OfType(platform::VTYPE_EMPTY); }
T1CVariant Null() { return OfType(platform::VTYPE_NULL); }

#define HOST_VALUE(Name, Type, vtype, member) \
  T1CVariant Name(Type value) {               \
    T1CVariant v = OfType(platform::vtype);   \
    v.Value.member = value;                   \
    return v;                                 \
  }
HOST_VALUE(I1, int8_t, VTYPE_I1, i8Val)
HOST_VALUE(I2, int16_t, VTYPE_I2, shortVal)
HOST_VALUE(I4, int32_t, VTYPE_I4, lVal)
HOST_VALUE(I8, int64_t, VTYPE_I8, llVal)
HOST_VALUE(UI1, uint8_t, VTYPE_UI1, ui8Val)
HOST_VALUE(UI2, uint16_t, VTYPE_UI2, ushortVal)
HOST_VALUE(UI4, uint32_t, VTYPE_UI4, ulVal)
HOST_VALUE(UI8, uint64_t, VTYPE_UI8, ullVal)
HOST_VALUE(Int, int32_t, VTYPE_INT, intVal)
HOST_VALUE(UInt, uint32_t, VTYPE_UINT, uintVal)
HOST_VALUE(HResult, int32_t, VTYPE_HRESULT, hRes)
HOST_VALUE(Error, int32_t, VTYPE_ERROR, errCode)
HOST_VALUE(R4, float, VTYPE_R4, fltVal)
HOST_VALUE(R8, double, VTYPE_R8, dblVal)
HOST_VALUE(Date, double, VTYPE_DATE, date)
HOST_VALUE(Bool, platform::HostBool, VTYPE_BOOL, bVal)
#undef HOST_VALUE

T1CVariant Tm(int year, int month, int day, int hour, int minute, int second) {
  T1CVariant v = OfType(platform::VTYPE_TM);
  // Stored the way struct tm counts: the year minus 1900 and the month from 0, so month 1 is
  // stored as 0.
  v.Value.tmVal.tm_year = year - 1900;
  v.Value.tmVal.tm_mon = month - 1;
  v.Value.tmVal.tm_mday = day;
  v.Value.tmVal.tm_hour = hour;
  v.Value.tmVal.tm_min = minute;
  v.Value.tmVal.tm_sec = second;
  return v;
}

std::u16string WideOf(const T1CVariant& v) {
  // Reads up to the first zero unit; wstrLen is not consulted.
  return v.Value.pwstrVal == nullptr ? std::u16string() : std::u16string(v.Value.pwstrVal);
}

std::string TextOf(const T1CVariant& v) { return unt::Utf16ToUtf8(WideOf(v)); }

std::string BytesOf(const T1CVariant& v) {
  // Takes exactly strLen bytes, so zero bytes inside a blob are kept.
  return v.Value.pstrVal == nullptr ? std::string() : std::string(v.Value.pstrVal, v.Value.strLen);
}

}  // namespace addin_host
