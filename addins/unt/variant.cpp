#include "addins/unt/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "addins/unt/date_time.h"
#include "addins/unt/utf.h"

namespace unt {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;  // clang does not deduce aggregates of lambdas without it

// std::to_chars with no format gives the shortest form that reads back the same, e.g. 0.1 gives
// "0.1" and 1e21 gives "1e+21"; on failure the result is the empty text.
template <class T>
std::string NumberText(T value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return std::string();
  return std::string(buffer, end);
}

// Whole part and fraction are printed separately, with trailing zeros of the fraction dropped:
// 123400 gives "12" and "3400", hence "12.34"; -5 gives "-0.0005"; 70000 gives just "7".
std::string CurrencyText(Currency c) {
  const bool negative = c.ten_thousandths < 0;
  // Unsigned arithmetic keeps the smallest value exact.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(c.ten_thousandths)
                                : static_cast<uint64_t>(c.ten_thousandths);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    char digits[8];
    // %04u keeps leading zeros in the fraction, so 5 becomes "0005".
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(fraction));
    std::string decimals(digits);
    while (decimals.back() == '0') decimals.pop_back();
    text += "." + decimals;
  }
  return text;
}

// The day count is split into calendar fields by CivilFromDateTime; 45356.5 prints as "2024-03-05
// 12:00:00".
std::string DateTimeText(DateTime d) {
  CivilTime t = CivilFromDateTime(d.days);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return buffer;
}

// Builds a message such as: cannot read Text "yes" as a Boolean.
[[noreturn]] void CannotRead(const Variant& v, std::string_view as) {
  throw std::invalid_argument("cannot read " + std::string(KindName(v.kind())) + " \"" +
                              v.ToText() + "\" as " + std::string(as));
}

// Parses a whole decimal number text, accepting ',' as the decimal separator.
bool ParseNumber(std::string text, double& out) {
  // ',' is mapped to '.' because from_chars accepts only '.' as the separator; "12,5" parses as
  // 12.5.
  for (char& ch : text) {
    if (ch == ',') ch = '.';
  }
  // Only spaces are trimmed; a text that is empty or all spaces is not a number.
  size_t begin = text.find_first_not_of(' ');
  size_t end = text.find_last_not_of(' ');
  if (begin == std::string::npos) return false;
  const char* first = text.data() + begin;
  const char* last = text.data() + end + 1;
  // from_chars rejects a leading '+', so one is skipped; "+inf" then parses as infinity and fails
  // the finite test.
  if (*first == '+') ++first;
  // Out-of-range values such as "1e400" set ec to result_out_of_range and are refused; ptr == last
  // rejects trailing text such as "12abc".
  auto [ptr, ec] = std::from_chars(first, last, out);
  // "nan" and "inf" are no decimal numbers.
  return ec == std::errc() && ptr == last && std::isfinite(out);
}

}  // namespace

// The names must follow the order of Variant::Kind, since the kind's value indexes the array.
std::string_view KindName(Variant::Kind kind) {
  static constexpr std::string_view kNames[] = {
      "Empty",  "Null",   "Int8",     "Int16",    "Int32", "Int64",    "UInt8",
      "UInt16", "UInt32", "UInt64",   "Float32",  "Float64", "Currency", "DateTime",
      "Boolean", "Error", "WideText", "Text",     "Binary",
  };
  return kNames[static_cast<size_t>(kind)];
}

// Non-template lambdas match their exact alternative ahead of the generic one; the generic one
// takes the remaining integers, float and double.
std::string Variant::ToText() const {
  return std::visit(
      Overloaded{
          [](Empty) { return std::string(); },
          [](Null) { return std::string(); },
          [](bool b) { return std::string(b ? "True" : "False"); },
          [](Currency c) { return CurrencyText(c); },
          [](DateTime d) { return DateTimeText(d); },
          [](ErrorCode e) { return std::to_string(e.code); },
          [](const std::u16string& s) { return Utf16ToUtf8(s); },
          [](const std::string& s) { return s; },
          [](const BinaryData& b) { return b.bytes; },
          [](int8_t n) { return std::to_string(n); },
          [](uint8_t n) { return std::to_string(n); },
          [](auto n) { return NumberText(n); },
      },
      value_);
}

// Text is tried first as "true" or "false" in any ASCII case, then as a number, so "1" is true and
// "0" is false.
bool Variant::ToBool() const {
  if (Is<bool>()) return Get<bool>();
  if (Is<std::string>() || Is<std::u16string>()) {
    std::string text = ToText();
    if (SameAsciiIgnoringCase(text, "true")) return true;
    if (SameAsciiIgnoringCase(text, "false")) return false;
    double number;
    if (ParseNumber(text, number)) return number != 0;
    CannotRead(*this, "a Boolean");
  }
  // Binary data is refused here so that the message says "a Boolean"; otherwise Number would
  // refuse it as "a number".
  if (Is<BinaryData>()) CannotRead(*this, "a Boolean");
  return Number() != 0;
}

// A float infinity widens to a double infinity, so every non-finite value, from a float or from
// text, is refused here.
double Variant::ToDouble() const {
  double number = Number();
  if (!std::isfinite(number)) CannotRead(*this, "a finite number");
  return number;
}

// Empty and Null give 0, a Boolean 1 or 0, currency its ten-thousandths divided by 10000 (123400
// gives 12.34), a date-time its day count.
double Variant::Number() const {
  return std::visit(
      Overloaded{
          [](Empty) { return 0.0; },
          [](Null) { return 0.0; },
          [](bool b) { return b ? 1.0 : 0.0; },
          [](Currency c) { return static_cast<double>(c.ten_thousandths) / 10000.0; },
          [](DateTime d) { return d.days; },
          [](ErrorCode e) { return static_cast<double>(e.code); },
          [this](const std::u16string&) { return ToDoubleFromText(); },
          [this](const std::string&) { return ToDoubleFromText(); },
          [this](const BinaryData&) -> double { CannotRead(*this, "a number"); },
          [](auto n) { return static_cast<double>(n); },
      },
      value_);
}

// Works on ToText, so UTF-16 text is parsed after conversion to UTF-8.
double Variant::ToDoubleFromText() const {
  double number;
  if (!ParseNumber(ToText(), number)) CannotRead(*this, "a number");
  return number;
}

}  // namespace unt
