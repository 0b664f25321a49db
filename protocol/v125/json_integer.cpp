/*
 * Parses JSON number text into a sign and a 64-bit magnitude without floating point, and checks a
 * parsed value against the range of a protobuf integer field. ParseJsonInteger first checks the
 * grammar piece by piece. It then rewrites the value as a digit string times a power of ten and
 * trims trailing zeros to absorb a negative power. Finally it builds the magnitude digit by digit
 * with an overflow check.
 */
#include "protocol/v125/json_integer.h"

#include <google/protobuf/descriptor.h>

#include <algorithm>
#include <limits>
#include <string>

namespace verolin::protocol {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits starting at text[*pos]; advances *pos past them.
std::string_view TakeDigits(std::string_view text, size_t* pos) {
  const size_t start = *pos;
  while (*pos < text.size() && IsDigit(text[*pos])) ++*pos;
  return text.substr(start, *pos - start);
}

}  // namespace

JsonInteger ParseJsonInteger(std::string_view text) {
  JsonInteger result;
  size_t pos = 0;
  if (pos < text.size() && text[pos] == '-') {
    result.negative = true;
    ++pos;
  }
  const std::string_view whole = TakeDigits(text, &pos);
  // "0" passes but "01" does not. Early returns keep the default status kNotANumber.
  if (whole.empty() || (whole.size() > 1 && whole[0] == '0')) return result;
  std::string_view fraction;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    fraction = TakeDigits(text, &pos);
    if (fraction.empty()) return result;
  }
  // The exponent, clamped: anything beyond a few hundred only matters as "huge" or "tiny".
  long exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool exponent_negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      exponent_negative = text[pos] == '-';
      ++pos;
    }
    const std::string_view digits = TakeDigits(text, &pos);
    if (digits.empty()) return result;
    // The clamp at 100000 keeps a huge exponent such as 99999999999999999999 from overflowing
    // long.
    for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
    if (exponent_negative) exponent = -exponent;
  }
  // Trailing text, as in "1 " or "0x10", makes the whole text not a number.
  if (pos != text.size()) return result;

  // value = digits * 10^shift, with leading zeros dropped.
  std::string digits = std::string(whole) + std::string(fraction);
  // For "150e-1" the digits are "150" with shift -1, so one '0' is dropped to give 15. For "15e-1"
  // the dropped digit would be 5, so the result is kFraction.
  long shift = exponent - static_cast<long>(fraction.size());
  // "0.000" loses all its digits here and is accepted as 0 just below.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  while (shift < 0 && !digits.empty()) {
    if (digits.back() != '0') {
      result.status = JsonInteger::Status::kFraction;
      return result;
    }
    digits.pop_back();
    ++shift;
  }
  if (digits.empty()) {
    result.status = JsonInteger::Status::kOk;
    return result;
  }
  // 2^64-1 has 20 digits, so a longer value is refused before the shift zeros are appended, which
  // keeps the append small even at shift 100000.
  if (static_cast<long>(digits.size()) + shift > 20) {
    result.status = JsonInteger::Status::kTooLarge;
    return result;
  }
  digits.append(static_cast<size_t>(shift), '0');
  uint64_t value = 0;
  for (char c : digits) {
    const auto digit = static_cast<uint64_t>(c - '0');
    // This holds exactly when value * 10 + digit would still fit in uint64_t.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      result.status = JsonInteger::Status::kTooLarge;
      return result;
    }
    value = value * 10 + digit;
  }
  result.magnitude = value;
  result.status = JsonInteger::Status::kOk;
  return result;
}

bool FitsField(const JsonInteger& value, const google::protobuf::FieldDescriptor* field) {
  using Field = google::protobuf::FieldDescriptor;
  // "-0" counts as non-negative, so it also fits the unsigned types.
  const bool negative = value.negative && value.magnitude != 0;
  switch (field->cpp_type()) {
    case Field::CPPTYPE_INT32:
    case Field::CPPTYPE_ENUM:
      return value.magnitude <= (negative ? 0x80000000ULL : 0x7FFFFFFFULL);
    case Field::CPPTYPE_INT64:
      return value.magnitude <= (negative ? 0x8000000000000000ULL : 0x7FFFFFFFFFFFFFFFULL);
    case Field::CPPTYPE_UINT32:
      return !negative && value.magnitude <= 0xFFFFFFFFULL;
    case Field::CPPTYPE_UINT64:
      return !negative;
    default:
      // Non-integer field types never fit.
      return false;
  }
}

}  // namespace verolin::protocol
