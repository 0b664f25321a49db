#pragma once
// Reading and writing the cloud's JSON records. A record lists its members once, in a
// `template <class Self, class V> static void Visit(Self& self, V& v)` that calls
// v("key", self.member) for each, and both the reader and the writer walk that list.
//
// Reading is lenient in the cloud's way: a member is matched to a field by its key without regard
// to letter case, under Unicode simple case folding (the last matching member wins); unknown members are ignored; a missing member
// or null leaves the field at its zero value; a member of the wrong kind (text for a number, a
// number with a fraction or beyond 32 bits for an integer, a time that is not RFC 3339) fails the
// read, but every other field is still filled and the first such failure is reported.
// Members of the kind "any" keep whatever JSON value stands there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace verolin::tolvena {

using Json = nlohmann::ordered_json;

// A time member: RFC 3339 text. The zero time is the year 1 at midnight UTC.
class CloudTime {
 public:
  CloudTime() = default;
  // Reads "2024-01-15T09:00:00Z", "2024-01-15T09:00:00.5+05:00"; fails on any other form.
  static Result<CloudTime> Parse(std::string_view text);
  // RFC 3339 with the fraction's trailing zeros dropped and "Z" for a zero offset.
  std::string Text() const;
  bool IsZero() const;

 private:
  int year_ = 1, month_ = 1, day_ = 1, hour_ = 0, minute_ = 0, second_ = 0;
  int nanos_ = 0;
  int offset_minutes_ = 0;
};

// The %v form of a JSON value as the service's log lines show it: null as <nil>, an object as
// map[k:v ...] with keys sorted, an array as [a b], a text unchanged.
std::string GoValueText(const Json& value);

// A member of the kind "any" where text is expected (a fiscal sign, a QR link): the text itself,
// a number or Boolean as its JSON text, anything else (null, an object, a list) as "".
std::string AnyText(const Json& value);

namespace cloud_json_detail {

class Reader {
 public:
  Reader(const Json& object, std::string path, Error* first_error)
      : object_(object), path_(std::move(path)), first_error_(first_error) {}

  template <typename T>
  void operator()(std::string_view key, T& field) {
    for (auto it = object_.begin(); it != object_.end(); ++it) {
      if (KeyMatches(it.key(), key)) Read(*it, field, path_ + "." + std::string(key));
    }
  }

 private:
  static bool KeyMatches(const std::string& member, std::string_view key);
  void Fail(const Json& value, const std::string& path, const char* type);

  void Read(const Json& v, int32_t& out, const std::string& path);
  void Read(const Json& v, bool& out, const std::string& path);
  void Read(const Json& v, std::string& out, const std::string& path);
  void Read(const Json& v, Json& out, const std::string& path);
  void Read(const Json& v, CloudTime& out, const std::string& path);
  template <typename R>
  void Read(const Json& v, std::optional<R>& out, const std::string& path) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    if (!v.is_object()) return Fail(v, path, "object");
    if (!out) out.emplace();
    Reader nested(v, path, first_error_);
    R::Visit(*out, nested);
  }
  template <typename R>
  void Read(const Json& v, std::optional<std::vector<R>>& out, const std::string& path) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    if (!v.is_array()) return Fail(v, path, "array");
    out.emplace();
    for (const auto& element : v) {
      std::optional<R> item;
      Read(element, item, path);
      out->push_back(item ? std::move(*item) : R{});
    }
  }

  const Json& object_;
  std::string path_;
  Error* first_error_;
};

class Writer {
 public:
  template <typename T>
  void operator()(std::string_view key, const T& field) {
    out_[std::string(key)] = Write(field);
  }
  Json Take() { return std::move(out_); }

 private:
  static Json Write(int32_t v) { return v; }
  static Json Write(bool v) { return v; }
  static Json Write(const std::string& v) { return v; }
  static Json Write(const Json& v) { return v; }
  static Json Write(const CloudTime& v) { return v.Text(); }
  template <typename R>
  static Json Write(const std::optional<R>& v) {
    if (!v) return nullptr;
    Writer w;
    R::Visit(*v, w);
    return w.Take();
  }
  template <typename R>
  static Json Write(const std::optional<std::vector<R>>& v) {
    if (!v) return nullptr;
    Json list = Json::array();
    for (const auto& item : *v) list.push_back(Write(std::optional<R>(item)));
    return list;
  }

  Json out_ = Json::object();
};

// Parses the body: the JSON error text, or the value.
Result<Json> ParseBody(std::string_view body);

}  // namespace cloud_json_detail

// Reads a reply body into `out` (see the rules above). `name` names the record in error texts.
// A body of null leaves `out` unchanged; a body that is not JSON, or not an object, fails.
template <typename T>
Error ReadCloudRecord(std::string_view body, const char* name, T* out) {
  auto parsed = cloud_json_detail::ParseBody(body);
  if (!parsed.ok()) return parsed.error();
  if (parsed->is_null()) return Error();
  if (!parsed->is_object()) {
    return Error::New(std::string("json: cannot unmarshal ") + parsed->type_name() + " into Go value of type " +
                      name);
  }
  Error first;
  cloud_json_detail::Reader reader(*parsed, name, &first);
  T::Visit(*out, reader);
  return first;
}

// The record with every member in its list order; absent nested records and lists are null.
template <typename T>
Json CloudRecordJson(const T& record) {
  cloud_json_detail::Writer writer;
  T::Visit(record, writer);
  return writer.Take();
}

}  // namespace verolin::tolvena
