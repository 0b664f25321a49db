#pragma once
// A JSON reader that keeps numbers as their literal text (so integer fields can refuse 1.5 or 1e2)
// and reports syntax errors in the service's texts ("unexpected end of JSON input",
// "invalid character 'x' after top-level value", "EOF" for an empty stream).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace verolin::json {

// One parsed JSON value. Strings hold valid UTF-8 (bad bytes and lone surrogates become U+FFFD).
struct Value {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;  // a string's contents, or a number's literal text
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;  // in input order, duplicates kept

  // "null", "bool", "number", "string", "array" or "object".
  const char* KindName() const;

  // Declared here and defaulted below: members holds pair<string, Value>, which needs Value
  // complete before its containers' special members can exist (clang checks that).
  Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();
};

inline Value::Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

// Parses `text` as exactly one JSON value; anything but white space after it fails.
Result<Value> Parse(std::string_view text);

// Reads from a body: fills buf with up to cap bytes and returns how many; 0 means the end.
using ReadFn = std::function<Result<std::size_t>(char* buf, std::size_t cap)>;

// Reads the first JSON value from `read` and leaves whatever follows it unread or ignored.
// An empty stream fails with "EOF", one that ends inside the value with "unexpected EOF";
// a failed read fails with the reader's error.
Result<Value> ParseFirst(const ReadFn& read);

// Reads everything from `read` (the body as a whole) or the reader's error.
Result<std::string> ReadAll(const ReadFn& read);

// Converts a number's literal text to a double, correctly rounded; false when it is out of
// range (a magnitude too large for a double; out is then infinite). Values too small become 0
// or subnormal.
bool ParseFloat64(std::string_view text, double& out);

}  // namespace verolin::json
