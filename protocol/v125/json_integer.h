#pragma once
// Integers from JSON number text, exactly: never through a double, so 64-bit values survive.

#include <cstdint>
#include <string_view>

namespace google::protobuf {
class FieldDescriptor;
}  // namespace google::protobuf

namespace verolin::protocol {

struct JsonInteger {
  enum class Status { kOk, kNotANumber, kFraction, kTooLarge };
  Status status = Status::kNotANumber;
  bool negative = false;
  uint64_t magnitude = 0;
};

// Parses text in JSON number grammar ("-12", "1.0", "15e-1", "1E3"). kFraction when the value is
// not integral, kTooLarge when its magnitude exceeds 2^64-1, kNotANumber on anything else.
JsonInteger ParseJsonInteger(std::string_view text);

// Whether value fits the integer (or enumeration) type of field.
bool FitsField(const JsonInteger& value, const google::protobuf::FieldDescriptor* field);

}  // namespace verolin::protocol
