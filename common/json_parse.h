#pragma once
// A JSON reader that keeps numbers as their literal text (so integer fields can refuse 1.5 or 1e2)
// and reports syntax errors in the service's texts ("unexpected end of JSON input",
// "invalid character 'x' after top-level value", "EOF" for an empty stream).

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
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

// Takes one JSON value part by part as the parser reads it, so that a caller can decode or write
// a value without holding all of it. A scalar comes as one call of Scalar; an object as
// BeginObject, then Member for each member (its value goes to the sink Member returns), then End;
// an array likewise with Item. After a syntax error nothing more comes and no End.
class ValueSink {
 public:
  static constexpr size_t kWholeText = std::numeric_limits<size_t>::max();

  virtual ~ValueSink() = default;
  // The most bytes this sink needs of a text it is given: a string's contents or a number's
  // literal (Scalar), a member's key (Member). The parser builds no more of a longer text (the
  // rest is read and checked, then dropped) and hands over the start it built, so a value no
  // one keeps costs no memory; with 0 nothing is built.
  virtual size_t TextLimit() const { return kWholeText; }
  // A null, Boolean, number or string; the sink may move from `v`.
  virtual void Scalar(Value& v) = 0;
  virtual void BeginObject() = 0;
  // The sink for the member's value; valid until the next call on this sink. `key` is valid
  // during the call only.
  virtual ValueSink& Member(std::string_view key) = 0;
  virtual void BeginArray() = 0;
  // The sink for the next item; valid until the next call on this sink.
  virtual ValueSink& Item() = 0;
  // The object or array this sink was given ends.
  virtual void End() = 0;
};

// A sink that keeps nothing (its members' and items' sinks are itself) and needs no text. Safe
// across threads.
ValueSink& Discard();

// Builds the value as a tree into `out`.
class TreeSink : public ValueSink {
 public:
  explicit TreeSink(Value& out) : out_(&out) {}
  void Scalar(Value& v) override { *out_ = std::move(v); }
  void BeginObject() override { out_->kind = Value::Kind::kObject; }
  ValueSink& Member(std::string_view key) override;
  void BeginArray() override { out_->kind = Value::Kind::kArray; }
  ValueSink& Item() override;
  void End() override {}

 private:
  TreeSink& Child(Value& target);

  Value* out_;
  std::unique_ptr<TreeSink> child_;  // reused for every member or item
};

// Gives every part to `first` and then to `second`; `first` must leave scalars as they are.
class BothSinks : public ValueSink {
 public:
  BothSinks(ValueSink& first, ValueSink& second) : first_(first), second_(second) {}
  size_t TextLimit() const override;
  void Scalar(Value& v) override;
  void BeginObject() override;
  ValueSink& Member(std::string_view key) override;
  void BeginArray() override;
  ValueSink& Item() override;
  void End() override;

 private:
  ValueSink& first_;
  ValueSink& second_;
  std::unique_ptr<BothSinks> child_;
};

// Gives `v` to `sink` part by part, as the parser gives what it reads (so the sink may move
// from its scalars).
void Replay(Value& v, ValueSink& sink);

// Parses `text` as exactly one JSON value; anything but white space after it fails.
Result<Value> Parse(std::string_view text);
Error Parse(std::string_view text, ValueSink& sink);

// Reads from a body: fills buf with up to cap bytes and returns how many; 0 means the end.
using ReadFn = std::function<Result<std::size_t>(char* buf, std::size_t cap)>;

// As Parse, over everything `read` gives, holding no more of it than a small buffer: a failed
// read wins over a syntax error (after one, the rest is read and dropped to learn of it), as if
// the body had been read whole first.
Error ParseAll(const ReadFn& read, ValueSink& sink);

// Reads the first JSON value from `read` and leaves whatever follows it unread or ignored.
// An empty stream fails with "EOF", one that ends inside the value with "unexpected EOF";
// a failed read fails with the reader's error.
Result<Value> ParseFirst(const ReadFn& read);
Error ParseFirst(const ReadFn& read, ValueSink& sink);

// Reads everything from `read` (the body as a whole) or the reader's error.
Result<std::string> ReadAll(const ReadFn& read);

// Converts a number's literal text to a double, correctly rounded; false when it is out of
// range (a magnitude too large for a double; out is then infinite). Values too small become 0
// or subnormal. Takes the text as it stands, not a copy (a literal can be megabytes long).
bool ParseFloat64(const std::string& text, double& out);

}  // namespace verolin::json
