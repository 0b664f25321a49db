#pragma once
// Value records as the host builds and reads them.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/addin_abi/addin_abi.h"

namespace addin_host {

// Keeps the texts and bytes that records built by the host point at.
class HostStrings {
 public:
  // A VTYPE_PWSTR record; `wstrLen` is the text's length unless `length` is given.
  platform::T1CVariant Wide(std::u16string_view text, int64_t length = -1);
  // A VTYPE_PSTR record of the bytes (zero-terminated).
  platform::T1CVariant Narrow(std::string_view bytes);
  // A VTYPE_BLOB record of the bytes.
  platform::T1CVariant Blob(std::string_view bytes);

 private:
  std::deque<std::u16string> wide_;
  std::deque<std::string> narrow_;
};

platform::T1CVariant OfType(uint32_t vt);  // zeroed value of type `vt`
platform::T1CVariant Empty();
platform::T1CVariant Null();
platform::T1CVariant I1(int8_t v);
platform::T1CVariant I2(int16_t v);
platform::T1CVariant I4(int32_t v);
platform::T1CVariant I8(int64_t v);
platform::T1CVariant UI1(uint8_t v);
platform::T1CVariant UI2(uint16_t v);
platform::T1CVariant UI4(uint32_t v);
platform::T1CVariant UI8(uint64_t v);
platform::T1CVariant Int(int32_t v);
platform::T1CVariant UInt(uint32_t v);
platform::T1CVariant HResult(int32_t v);
platform::T1CVariant Error(int32_t v);
platform::T1CVariant R4(float v);
platform::T1CVariant R8(double v);
platform::T1CVariant Date(double days);
platform::T1CVariant Bool(platform::HostBool word);
platform::T1CVariant Tm(int year, int month, int day, int hour, int minute, int second);

// The UTF-16 text of a VTYPE_PWSTR record (empty for a null pointer).
std::u16string WideOf(const platform::T1CVariant& v);
// The UTF-8 form of a VTYPE_PWSTR record's text.
std::string TextOf(const platform::T1CVariant& v);
// The bytes of a VTYPE_PSTR or VTYPE_BLOB record (strLen bytes).
std::string BytesOf(const platform::T1CVariant& v);

}  // namespace addin_host
