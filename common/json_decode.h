#pragma once
// Decoding JSON into C++ records described by field tables:
//
//   const json::Decoder<TicketOpen>& TicketOpenDecoder() {
//     static const auto d = json::Record<TicketOpen>("structs.TicketOpen", {
//         json::Member("ticket_type", &TicketOpen::ticket_type),
//         json::Member("lang", &TicketOpen::language)});
//     return d;
//   }
//   TicketOpen body;
//   Error err = json::Unmarshal(text, TicketOpenDecoder(), body);
//
// Rules: a member's key matches a field exactly, else without regard to ASCII letter case (the
// first such field in table order); unknown members are ignored; null leaves a field as it is
// (lists and optionals become empty); a value of the wrong kind fails with
// "json: cannot unmarshal string into Go struct field TicketItem.price of type float64".
// Decoding goes on after such a failure and the first one is returned.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "common/json_parse.h"

namespace verolin::json {

// Where decoding stands: the innermost record and the key path, for error texts.
class DecodeState {
 public:
  // Records a type failure (the first one wins): `what` is the JSON kind ("string") or
  // "number 1.5"; `type` is the target type's name.
  void Mismatch(std::string_view what, std::string_view type);
  const Error& error() const { return error_; }

  // Enters a member of a record (restored by the returned guard's end of life).
  class Scope {
   public:
    Scope(DecodeState& s, std::string_view record, std::string_view key);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    DecodeState& s_;
    std::string record_;
    size_t path_size_;
  };

 private:
  std::string record_;
  std::string path_;
  Error error_;
};

// Decodes a JSON value into a T and knows T's type name for error texts.
template <typename T>
class Decoder {
 public:
  using Fn = std::function<void(const Value&, T&, DecodeState&)>;
  Decoder(std::string type_name, Fn fn) : type_name_(std::move(type_name)), fn_(std::move(fn)) {}

  const std::string& type_name() const { return type_name_; }
  void operator()(const Value& v, T& out, DecodeState& s) const { fn_(v, out, s); }

 private:
  std::string type_name_;
  Fn fn_;
};

Decoder<std::string> String();
Decoder<int32_t> Int32();
Decoder<int64_t> Int64();
Decoder<double> Float64();
Decoder<bool> Bool();
// Any JSON value as it stands (numbers become integers when whole and in range, else doubles).
Decoder<nlohmann::ordered_json> Any();

template <typename U>
Decoder<std::optional<U>> Optional(Decoder<U> inner) {
  std::string name = inner.type_name();
  return Decoder<std::optional<U>>(name, [inner](const Value& v, std::optional<U>& out, DecodeState& s) {
    if (v.kind == Value::Kind::kNull) {
      out.reset();
      return;
    }
    if (!out) out.emplace();
    inner(v, *out, s);
  });
}

template <typename U>
Decoder<std::vector<U>> List(Decoder<U> inner) {
  std::string name = "[]" + inner.type_name();
  return Decoder<std::vector<U>>(name, [inner, name](const Value& v, std::vector<U>& out, DecodeState& s) {
    if (v.kind == Value::Kind::kNull) {
      out.clear();
      return;
    }
    if (v.kind != Value::Kind::kArray) {
      s.Mismatch(v.KindName(), name);
      return;
    }
    out.assign(v.items.size(), U{});
    for (size_t i = 0; i < v.items.size(); ++i) inner(v.items[i], out[i], s);
  });
}

// The decoder a member of type M gets when none is given.
template <typename M>
Decoder<M> DefaultDecoder() {
  if constexpr (std::is_same_v<M, std::string>) return String();
  else if constexpr (std::is_same_v<M, int32_t>) return Int32();
  else if constexpr (std::is_same_v<M, int64_t>) return Int64();
  else if constexpr (std::is_same_v<M, double>) return Float64();
  else if constexpr (std::is_same_v<M, bool>) return Bool();
  else if constexpr (std::is_same_v<M, nlohmann::ordered_json>) return Any();
  else if constexpr (requires { typename M::value_type; M().has_value(); })
    return Optional(DefaultDecoder<typename M::value_type>());
  else if constexpr (requires { typename M::value_type; M().push_back(typename M::value_type{}); })
    return List(DefaultDecoder<typename M::value_type>());
  else
    static_assert(sizeof(M) == 0, "give this member its decoder");
}

// One row of a record's table.
template <typename T>
struct Field {
  std::string key;
  std::function<void(const Value&, T&, DecodeState&)> decode;
};

template <typename T, typename M>
Field<T> Member(std::string key, M T::*member, Decoder<M> decoder) {
  return Field<T>{std::move(key),
                  [member, decoder](const Value& v, T& out, DecodeState& s) { decoder(v, out.*member, s); }};
}

template <typename T, typename M>
Field<T> Member(std::string key, M T::*member) {
  return Member(std::move(key), member, DefaultDecoder<M>());
}

// Index of the field for `key`: exact match first, else the first match ignoring ASCII case;
// -1 when none matches.
int FindField(const std::vector<std::string>& keys, std::string_view key);

// A record decoder. `type_name` is the qualified name the error texts show ("structs.TicketOpen");
// the part after the last "." names the record in field paths.
template <typename T>
Decoder<T> Record(std::string type_name, std::vector<Field<T>> fields) {
  struct Table {
    std::vector<std::string> keys;
    std::vector<Field<T>> fields;
    std::string short_name;
  };
  auto table = std::make_shared<Table>();
  for (const auto& f : fields) table->keys.push_back(f.key);
  table->fields = std::move(fields);
  size_t dot = type_name.rfind('.');
  table->short_name = dot == std::string::npos ? type_name : type_name.substr(dot + 1);
  return Decoder<T>(type_name, [table, type_name](const Value& v, T& out, DecodeState& s) {
    if (v.kind == Value::Kind::kNull) return;
    if (v.kind != Value::Kind::kObject) {
      s.Mismatch(v.KindName(), type_name);
      return;
    }
    for (const auto& [key, member] : v.members) {
      int i = FindField(table->keys, key);
      if (i < 0) continue;
      DecodeState::Scope scope(s, table->short_name, table->keys[i]);
      table->fields[i].decode(member, out, s);
    }
  });
}

// Decodes `value` into `out` with `decoder`; the first type failure, or nil.
template <typename T>
Error DecodeValue(const Value& value, const Decoder<T>& decoder, T& out) {
  DecodeState state;
  decoder(value, out, state);
  return state.error();
}

// Buffered way: `text` must hold exactly one JSON value (white space around it allowed).
template <typename T>
Error Unmarshal(std::string_view text, const Decoder<T>& decoder, T& out) {
  Result<Value> value = Parse(text);
  if (!value.ok()) return value.error();
  return DecodeValue(*value, decoder, out);
}

// Streamed way: decodes the first JSON value read from `read` and ignores what follows.
template <typename T>
Error DecodeFirst(const ReadFn& read, const Decoder<T>& decoder, T& out) {
  Result<Value> value = ParseFirst(read);
  if (!value.ok()) return value.error();
  return DecodeValue(*value, decoder, out);
}

}  // namespace verolin::json
