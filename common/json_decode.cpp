/*
 * Builds the scalar and any-value decoders, together with the error and key-path bookkeeping that
 * record decoders share. The string, integer, float and bool decoders leave their target alone on
 * null, report a wrong kind through DecodeState::Mismatch, and convert otherwise. DecodeState
 * keeps only the first mismatch, worded with the innermost record and the dotted key path that
 * Scope guards push and pop. FindField and LongestMatchingKey serve RecordSink's key lookup and
 * its bound on how much of a key is built.
 */
#include "common/json_decode.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "common/case_fold.h"
#include "common/utf8.h"

namespace verolin::json {
namespace {

// A number literal as a 64-bit integer: whole numbers in decimal only (no fraction, no exponent).
bool ParseInt64(std::string_view text, int64_t& out) {
  // from_chars takes a leading '-' but no '+' or spaces; insisting that it consumed every byte
  // refuses "1.5" and "1e2", which stop at '.' and 'e'. An overflow such as "9223372036854775808"
  // sets result_out_of_range and fails too.
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Scalar decoders look at nothing of an array or object but its kind.
constexpr bool kKindOnly = true;

// An integer's literal is at most 20 bytes; a longer one is refused, and the error quotes its
// first 64 characters and "…" (ShortLiteral), so its 65th byte is the last needed.
constexpr size_t kIntegerText = 65;

template <typename I>
Decoder<I> Integer(const char* type_name) {
  // The sink keeps no items and at most 65 bytes of a literal, and a literal cut to that length
  // still fails to parse, just as the whole one would.
  return Decoder<I>(
      type_name,
      [type_name](Value& v, I& out, DecodeState& s) {
        if (v.kind == Value::Kind::kNull) return;
        if (v.kind != Value::Kind::kNumber) return s.Mismatch(v.KindName(), type_name);
        int64_t n;
        // Parsing always goes through int64 and the range is checked afterwards: for int32,
        // "2147483648" parses but lies above the maximum, so it fails with the literal quoted.
        if (!ParseInt64(v.text, n) || n < std::numeric_limits<I>::min() || n > std::numeric_limits<I>::max()) {
          return s.Mismatch("number " + ShortLiteral(v.text), type_name);
        }
        out = static_cast<I>(n);
      },
      kKindOnly, kIntegerText);
}

// Converts any value; a number out of a double's range fails as Go's float64 would.
nlohmann::ordered_json ToAny(const Value& v, DecodeState& s) {
  // Errors inside arrays and objects go to the same state, so only the first one anywhere is
  // reported, and each failing number becomes null.
  switch (v.kind) {
    case Value::Kind::kNull: return nullptr;
    case Value::Kind::kBool: return v.boolean;
    case Value::Kind::kString: return v.text;
    case Value::Kind::kNumber: {
      int64_t i;
      // Only a literal with no '.', 'e' or 'E' that fits int64 stays an integer.
      // "9223372036854775808" overflows and becomes a double, while "1.0" is a double even though
      // it is whole.
      if (v.text.find_first_of(".eE") == std::string::npos && ParseInt64(v.text, i)) return i;
      double d;
      if (!ParseFloat64(v.text, d)) {
        s.Mismatch("number " + ShortLiteral(v.text), "float64");
        return nullptr;
      }
      return d;
    }
    case Value::Kind::kArray: {
      auto out = nlohmann::ordered_json::array();
      for (const Value& item : v.items) out.push_back(ToAny(item, s));
      return out;
    }
    case Value::Kind::kObject: {
      auto out = nlohmann::ordered_json::object();
      // On a repeated key, ordered_json's operator[] writes over the earlier value, which keeps
      // its first position.
      for (const auto& [key, item] : v.members) out[key] = ToAny(item, s);
      return out;
    }
  }
  // Reached only for a kind outside the listed cases; it makes every path return a value.
  return nullptr;
}

}  // namespace

void DecodeState::Mismatch(std::string_view what, std::string_view type) {
  // A later failure never replaces an earlier one, so the message describes the first mismatch
  // met.
  if (error_) return;
  std::string text = "json: cannot unmarshal " + std::string(what);
  // record_ is the innermost record's short name and path_ is the key path from the top. For
  // {"inner":{"count":"2"}} this gives "Inner.inner.count"; at top level both are empty and the
  // text says "Go value".
  if (!record_.empty() || !path_.empty()) {
    text += " into Go struct field " + record_ + "." + path_;
  } else {
    text += " into Go value";
  }
  text += " of type " + std::string(type);
  error_ = Error::New(std::move(text));
}

// Saves the record name and the path length so the destructor can undo exactly this step.
DecodeState::Scope::Scope(DecodeState& s, std::string_view record, std::string_view key)
    : s_(s), record_(s.record_), path_size_(s.path_.size()) {
  s_.record_ = record;
  // The separator goes in only after an earlier key: "" plus "inner" gives "inner", and then
  // "inner" plus "count" gives "inner.count".
  if (!s_.path_.empty()) s_.path_ += '.';
  s_.path_ += key;
}

// Truncating to the saved length is correct only when scopes end in the reverse order of their
// making, which RecordSink's EndMember keeps.
DecodeState::Scope::~Scope() {
  s_.record_ = std::move(record_);
  s_.path_.resize(path_size_);
}

// Runs two full passes, so an exact match later in the table beats an earlier case-folded one:
// with keys "key" and "KEY", the member "KEY" takes index 1.
int FindField(const std::vector<std::string>& keys, std::string_view key) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return static_cast<int>(i);
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    if (EqualFold(keys[i], key)) return static_cast<int>(i);
  }
  return -1;
}

size_t LongestMatchingKey(const std::vector<std::string>& keys) {
  size_t longest = 0;
  // With four bytes per code point, Outer's longest keys, "number" and "amount", give 24, so
  // Record sets key_limit to 25.
  for (const std::string& key : keys) longest = std::max(longest, 4 * CodePoints(key));
  return longest;
}

Decoder<std::string> String() {
  return Decoder<std::string>(
      "string",
      [](Value& v, std::string& out, DecodeState& s) {
        if (v.kind == Value::Kind::kNull) return;
        if (v.kind != Value::Kind::kString) return s.Mismatch(v.KindName(), "string");
        // Moving the text out spares a copy of a long string; the Value is not used again after
        // decoding.
        out = std::move(v.text);
      },
      kKindOnly);
}

Decoder<int32_t> Int32() { return Integer<int32_t>("int32"); }
Decoder<int64_t> Int64() { return Integer<int64_t>("int64"); }

Decoder<double> Float64() {
  return Decoder<double>(
      "float64",
      [](Value& v, double& out, DecodeState& s) {
        if (v.kind == Value::Kind::kNull) return;
        if (v.kind != Value::Kind::kNumber) return s.Mismatch(v.KindName(), "float64");
        double d;
        // A literal that does not fit a double, such as 1e400, fails here.
        if (!ParseFloat64(v.text, d)) return s.Mismatch("number " + ShortLiteral(v.text), "float64");
        out = d;
      },
      kKindOnly);
}

Decoder<bool> Bool() {
  return Decoder<bool>(
      "bool",
      [](Value& v, bool& out, DecodeState& s) {
        if (v.kind == Value::Kind::kNull) return;
        if (v.kind != Value::Kind::kBool) return s.Mismatch(v.KindName(), "bool");
        out = v.boolean;
      },
      kKindOnly, 0);  // only the kind of a text is shown
}

Decoder<nlohmann::ordered_json> Any() {
  // Leaves kind_only off and the text limit whole, so the sink gathers the full tree before ToAny
  // runs.
  return Decoder<nlohmann::ordered_json>(
      "interface {}", [](Value& v, nlohmann::ordered_json& out, DecodeState& s) { out = ToAny(v, s); });
}

}  // namespace verolin::json
