#pragma once
// The framework variant: the value type of driver-method parameters and results.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace unt {

struct Empty {
  friend bool operator==(Empty, Empty) = default;
};
struct Null {
  friend bool operator==(Null, Null) = default;
};
// Fixed-point amount with four decimal places, stored as ten-thousandths.
struct Currency {
  int64_t ten_thousandths = 0;
  friend bool operator==(Currency, Currency) = default;
};
// Days since 1899-12-30; the fraction is the time of day.
struct DateTime {
  double days = 0;
  friend bool operator==(DateTime, DateTime) = default;
};
struct ErrorCode {
  int32_t code = 0;
  friend bool operator==(ErrorCode, ErrorCode) = default;
};
// Binary data as the host passes it in VTYPE_BLOB.
struct BinaryData {
  std::string bytes;
  friend bool operator==(const BinaryData&, const BinaryData&) = default;
};

class Variant {
 public:
  // The kinds, in the order of the alternatives below.
  enum class Kind {
    kEmpty, kNull, kI1, kI2, kI4, kI8, kUI1, kUI2, kUI4, kUI8, kR4, kR8,
    kCurrency, kDateTime, kBool, kError, kWideText, kText, kBinary,
  };
  using Value = std::variant<Empty, Null, int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t,
                             uint32_t, uint64_t, float, double, Currency, DateTime, bool,
                             ErrorCode, std::u16string, std::string, BinaryData>;

  Variant() = default;
  // Holds exactly the given alternative (no conversion between kinds).
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Variant> &&
             !std::is_same_v<std::decay_t<T>, const char*> &&
             !std::is_same_v<std::decay_t<T>, char*> &&
             std::is_constructible_v<Value, std::in_place_type_t<std::decay_t<T>>, T &&>)
  Variant(T&& value)  // NOLINT: implicit by design
      : value_(std::in_place_type<std::decay_t<T>>, std::forward<T>(value)) {}
  // A UTF-8 text.
  Variant(const char* text) : value_(std::in_place_type<std::string>, text) {}  // NOLINT
  Variant(std::string_view text) : value_(std::in_place_type<std::string>, text) {}  // NOLINT

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const Value& value() const { return value_; }
  template <class T>
  bool Is() const {
    return std::holds_alternative<T>(value_);
  }
  // REQUIRES: Is<T>().
  template <class T>
  const T& Get() const {
    return std::get<T>(value_);
  }

  // The value's text form: texts unchanged (UTF-16 converted to UTF-8), integers in decimal,
  // floats in the shortest form that reads back the same, currency with up to four decimal
  // places, Booleans as "True" or "False", a date-time as "YYYY-MM-DD hh:mm:ss", an error
  // code in decimal, binary data as its bytes, empty and null as the empty text.
  std::string ToText() const;

  // The value read as a Boolean: Booleans as they are, numbers true when not zero, texts
  // "true" and "false" in any case or a number, empty and null false.
  // Throws std::invalid_argument for a text that is none of these and for binary data.
  bool ToBool() const;

  // The value read as a number: integers, floats and currency as they are (date-times as
  // their day count, Booleans as 1 or 0), texts parsed as a decimal number with '.' or ','
  // as the decimal separator, empty and null 0.
  // Throws std::invalid_argument for a text that is not a number, for binary data and for a
  // value that is not finite (NaN or an infinity, as a float or as the text "nan" or "inf"):
  // JSON has no such number, and the service would read the null it becomes as 0.
  double ToDouble() const;

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  // ToDouble without the test for finite values.
  double Number() const;
  double ToDoubleFromText() const;

  Value value_;
};

// Name of a kind for messages and tests ("Empty", "Int32", "Text", ...).
std::string_view KindName(Variant::Kind kind);

using Params = std::vector<Variant>;

}  // namespace unt
