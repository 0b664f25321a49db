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
// Rules: a member's key matches a field exactly, else without regard to letter case under Unicode
// simple case folding (the first such field in table order); unknown members are ignored; null leaves a field as it is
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
  // "number 1.5" (a long literal cut, see ShortLiteral); `type` is the target type's name.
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

// Hands one value to `done` when it has been read: all of it, or with `kind_only` an array or
// object without its items and members (read and dropped); of a scalar's text at most
// `text_limit` bytes.
class GatherSink : public ValueSink {
 public:
  GatherSink(std::function<void(Value&)> done, bool kind_only, size_t text_limit)
      : done_(std::move(done)), kind_only_(kind_only), text_limit_(text_limit) {}
  size_t TextLimit() const override { return text_limit_; }
  void Scalar(Value& v) override { done_(v); }
  void BeginObject() override { tree_.BeginObject(); }
  ValueSink& Member(std::string_view key) override { return kind_only_ ? Discard() : tree_.Member(key); }
  void BeginArray() override { tree_.BeginArray(); }
  ValueSink& Item() override { return kind_only_ ? Discard() : tree_.Item(); }
  void End() override { done_(value_); }

 private:
  std::function<void(Value&)> done_;
  bool kind_only_;
  size_t text_limit_;
  Value value_;
  TreeSink tree_{value_};
};

// Decodes a JSON value into a T and knows T's type name for error texts.
template <typename T>
class Decoder {
 public:
  // Decodes a whole value, which it may move from (a long text is then not copied).
  using Fn = std::function<void(Value&, T&, DecodeState&)>;
  // The sink that decodes one value into `out` while it is read.
  using SinkFn = std::function<std::unique_ptr<ValueSink>(T& out, DecodeState& s)>;

  // `kind_only`: `fn` looks at nothing of an array or object but its kind, so a value being read
  // need not keep their items (scalars decode so). `text_limit`: `fn` needs no more than this
  // many bytes of a string or a number's literal (see ValueSink::TextLimit).
  Decoder(std::string type_name, Fn fn, bool kind_only = false, size_t text_limit = ValueSink::kWholeText)
      : type_name_(std::move(type_name)), fn_(std::move(fn)), kind_only_(kind_only), text_limit_(text_limit) {}
  // A decoder that takes the value part by part with the sinks `sink` makes (records do); a
  // whole value is given to such a sink the same way.
  Decoder(std::string type_name, SinkFn sink)
      : type_name_(std::move(type_name)),
        fn_([sink](Value& v, T& out, DecodeState& s) { Replay(v, *sink(out, s)); }),
        sink_(std::move(sink)) {}

  const std::string& type_name() const { return type_name_; }
  bool kind_only() const { return kind_only_; }
  size_t text_limit() const { return text_limit_; }
  void operator()(Value& v, T& out, DecodeState& s) const { fn_(v, out, s); }

  // A sink that decodes the value it is given into `out`, holding no more of it than the decoder
  // needs. REQUIRES: out and s outlive the sink.
  std::unique_ptr<ValueSink> Sink(T& out, DecodeState& s) const {
    if (sink_) return sink_(out, s);
    return std::make_unique<GatherSink>([fn = fn_, &out, &s](Value& v) { fn(v, out, s); }, kind_only_,
                                        text_limit_);
  }

 private:
  std::string type_name_;
  Fn fn_;
  bool kind_only_ = false;
  size_t text_limit_ = ValueSink::kWholeText;
  SinkFn sink_;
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
  bool kind_only = inner.kind_only();
  size_t text_limit = inner.text_limit();
  return Decoder<std::optional<U>>(
      name,
      [inner](Value& v, std::optional<U>& out, DecodeState& s) {
        if (v.kind == Value::Kind::kNull) {
          out.reset();
          return;
        }
        if (!out) out.emplace();
        inner(v, *out, s);
      },
      kind_only, text_limit);
}

template <typename U>
Decoder<std::vector<U>> List(Decoder<U> inner) {
  std::string name = "[]" + inner.type_name();
  return Decoder<std::vector<U>>(name, [inner, name](Value& v, std::vector<U>& out, DecodeState& s) {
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
  std::function<std::unique_ptr<ValueSink>(T&, DecodeState&)> sink;
};

template <typename T, typename M>
Field<T> Member(std::string key, M T::*member, Decoder<M> decoder) {
  return Field<T>{std::move(key),
                  [member, decoder](T& out, DecodeState& s) { return decoder.Sink(out.*member, s); }};
}

template <typename T, typename M>
Field<T> Member(std::string key, M T::*member) {
  return Member(std::move(key), member, DefaultDecoder<M>());
}

// Index of the field for `key`: exact match first, else the first match under Unicode simple
// case folding (see common/case_fold.h); -1 when none matches.
int FindField(const std::vector<std::string>& keys, std::string_view key);

// The most bytes of a member's key that can still name one of `keys`: simple case folding maps
// a character to one character, of at most four bytes. A longer key matches no field.
size_t LongestMatchingKey(const std::vector<std::string>& keys);

// What a record decoder knows of its record: names for error texts, and its fields.
template <typename T>
struct RecordTable {
  std::string type_name;
  std::string short_name;
  std::vector<std::string> keys;
  std::vector<Field<T>> fields;
  size_t key_limit = 0;  // one byte more than LongestMatchingKey, so a longer key stays unmatched
};

// Decodes an object member by member as it is read: a member no field takes is dropped unread,
// and no more of a key is built than could name a field.
template <typename T>
class RecordSink : public ValueSink {
 public:
  RecordSink(std::shared_ptr<const RecordTable<T>> table, T& out, DecodeState& s)
      : table_(std::move(table)), out_(out), s_(s) {}
  size_t TextLimit() const override { return table_->key_limit; }  // its own scalars only show their kind
  void Scalar(Value& v) override {
    if (v.kind != Value::Kind::kNull) s_.Mismatch(v.KindName(), table_->type_name);
  }
  void BeginObject() override {}
  ValueSink& Member(std::string_view key) override {
    EndMember();
    int i = FindField(table_->keys, key);
    if (i < 0) return Discard();
    scope_.emplace(s_, table_->short_name, table_->keys[i]);
    member_ = table_->fields[i].sink(out_, s_);
    return *member_;
  }
  void BeginArray() override { s_.Mismatch("array", table_->type_name); }
  ValueSink& Item() override { return Discard(); }
  void End() override { EndMember(); }

 private:
  // The member's sink goes before its scope, so that nested scopes end first.
  void EndMember() {
    member_.reset();
    scope_.reset();
  }

  std::shared_ptr<const RecordTable<T>> table_;
  T& out_;
  DecodeState& s_;
  std::optional<DecodeState::Scope> scope_;
  std::unique_ptr<ValueSink> member_;
};

// A record decoder. `type_name` is the qualified name the error texts show ("structs.TicketOpen");
// the part after the last "." names the record in field paths.
template <typename T>
Decoder<T> Record(std::string type_name, std::vector<Field<T>> fields) {
  auto table = std::make_shared<RecordTable<T>>();
  table->type_name = type_name;
  for (const auto& f : fields) table->keys.push_back(f.key);
  table->key_limit = LongestMatchingKey(table->keys) + 1;
  table->fields = std::move(fields);
  size_t dot = type_name.rfind('.');
  table->short_name = dot == std::string::npos ? type_name : type_name.substr(dot + 1);
  return Decoder<T>(type_name, [table](T& out, DecodeState& s) -> std::unique_ptr<ValueSink> {
    return std::make_unique<RecordSink<T>>(table, out, s);
  });
}

// Decodes the one value `parse` gives its sink into `out`, while it is read. `out` is left as it
// was when `parse` fails (a syntax or read error); after that, the first type failure or nil.
template <typename T>
Error DecodeParsed(const std::function<Error(ValueSink&)>& parse, const Decoder<T>& decoder, T& out) {
  T decoded = out;
  DecodeState state;
  std::unique_ptr<ValueSink> sink = decoder.Sink(decoded, state);
  if (Error err = parse(*sink)) return err;
  sink.reset();
  out = std::move(decoded);
  return state.error();
}

// Buffered way: `text` must hold exactly one JSON value (white space around it allowed).
template <typename T>
Error Unmarshal(std::string_view text, const Decoder<T>& decoder, T& out) {
  return DecodeParsed([text](ValueSink& sink) { return Parse(text, sink); }, decoder, out);
}

// The buffered way over a reader: everything it gives must be one JSON value; a failed read wins.
template <typename T>
Error UnmarshalAll(const ReadFn& read, const Decoder<T>& decoder, T& out) {
  return DecodeParsed([&read](ValueSink& sink) { return ParseAll(read, sink); }, decoder, out);
}

// Streamed way: decodes the first JSON value read from `read` and ignores what follows.
template <typename T>
Error DecodeFirst(const ReadFn& read, const Decoder<T>& decoder, T& out) {
  return DecodeParsed([&read](ValueSink& sink) { return ParseFirst(read, sink); }, decoder, out);
}

}  // namespace verolin::json
