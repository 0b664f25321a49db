/*
 * Parses JSON into a stream of calls on a ValueSink, from either a whole string or a reader pulled
 * in fixed chunks. Source hands bytes to a recursive-descent Parser through Peek and Advance. The
 * parser reports each scalar, object and array to the sink as soon as it reads it, and stops with
 * a Status at the first syntax error or early end. ParseWhole and ParseFirst turn that Status, and
 * any read error Source kept, into the returned Error. TreeSink, BothSinks, Discard and Replay are
 * sinks built on the same call order, and ReadAll and ParseFloat64 serve callers that want the raw
 * body or a double.
 */
#include "common/json_parse.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "common/utf8.h"

namespace verolin::json {
namespace {

// Nesting deeper than this is refused, so a hostile body cannot exhaust the stack.
constexpr int kMaxDepth = 10000;

// Bytes of the input, either a whole text or pulled from a reader as the parser needs them. A
// reader's bytes pass through one buffer of kChunk bytes: what was parsed is not kept.
class Source {
 public:
  // A text source has no reader, so Fill always fails and the end of the text is the end of the
  // input.
  explicit Source(std::string_view text) : data_(text) {}
  // A reader source starts with an empty chunk, so its first Peek calls Fill.
  explicit Source(const ReadFn* read) : read_(read) {}

  // The next byte, or nothing at the end of the input (or after a failed read).
  std::optional<unsigned char> Peek() {
    // At the end of a chunk, Fill loads the next one and resets pos_ to 0.
    if (pos_ == data_.size() && !Fill()) return std::nullopt;
    return static_cast<unsigned char>(data_[pos_]);
  }
  void Advance() { ++pos_; }
  // Reads and drops the rest of the input, so that a failed read still shows.
  void Drain() {
    // Marks the current chunk as consumed and keeps refilling until Fill reports the end, which is
    // also when a read error gets recorded.
    pos_ = data_.size();
    while (Fill()) pos_ = data_.size();
  }
  const Error& read_error() const { return read_error_; }

 private:
  static constexpr size_t kChunk = 64 * 1024;

  // A count larger than kChunk is cut to kChunk, and a failed read leaves an empty chunk and
  // records its error. A failure or a zero count sets ended_, so the reader is not called again
  // after the end.
  bool Fill() {
    if (read_ == nullptr || ended_) return false;
    buffer_.resize(kChunk);
    Result<size_t> n = (*read_)(buffer_.data(), kChunk);
    data_ = std::string_view(buffer_.data(), n.ok() ? std::min(*n, kChunk) : 0);
    pos_ = 0;
    if (!n.ok()) read_error_ = n.error();
    if (!n.ok() || *n == 0) {
      ended_ = true;
      return false;
    }
    return true;
  }

  std::string_view data_;
  const ReadFn* read_ = nullptr;
  std::string buffer_;
  size_t pos_ = 0;
  bool ended_ = false;
  Error read_error_;
};

// The byte as the error texts show it: 'x', '\n', '\'', '"', '\x01', 'Ð' (bytes are taken as
// Latin-1 code points).
std::string QuoteChar(unsigned char c) {
  // The single quote gets a backslash and the double quote does not.
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "'";
  switch (c) {
    case '\a': out += "\\a"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\v': out += "\\v"; break;
    case '\\': out += "\\\\"; break;
    default:
      // Control bytes and DEL become \x escapes: 0x01 gives '\x01'.
      if (c < 0x20 || c == 0x7F) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0xA1 || c == 0xAD) {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else {
        // Other bytes are written as two-byte UTF-8 of the same code point: 0xD0 gives 0xC3 0x90.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
  }
  return out + "'";
}

// How many bytes of `s` belong to no valid UTF-8 sequence (an encoded U+FFFD is valid).
size_t InvalidBytes(std::string_view s) {
  size_t invalid = 0;
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    // DecodeUtf8 moves i past what it decoded. A U+FFFD that took only one byte marks a bad byte,
    // while a real encoded U+FFFD takes three bytes and is not counted.
    if (DecodeUtf8(s, i) == kReplacementChar && i - at == 1) ++invalid;
  }
  return invalid;
}

// `raw` with every byte that does not start a valid UTF-8 sequence replaced by U+FFFD; moved
// as it stands when there is none (a long text is then not copied).
std::string Sanitized(std::string&& raw) {
  const size_t invalid = InvalidBytes(raw);
  if (invalid == 0) return std::move(raw);
  std::string out;
  out.reserve(raw.size() + 2 * invalid);  // U+FFFD takes three bytes
  // Decoding and re-encoding turns each bad byte into the three-byte U+FFFD.
  for (size_t i = 0; i < raw.size();) AppendUtf8(out, DecodeUtf8(raw, i));
  return out;
}

// Only JSON white space counts here: no vertical tab or form feed.
bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Parser {
 public:
  explicit Parser(Source& src) : src_(src) {}

  // Outcome of a step: fine, a syntax error (in error_), or the input ended too soon.
  enum class Status { kOk, kSyntax, kIncomplete };

  // depth counts the containers already open. The top level passes 0, so its object or array is
  // checked at depth 1. The sink gets a scalar only if the scalar parsed completely.
  Status ParseValue(ValueSink& out, int depth) {
    SkipSpace();
    auto c = src_.Peek();
    if (!c) return Status::kIncomplete;
    // Set by the first non-space byte of any value, so ParseFirst can tell an empty stream from
    // one cut off inside a value.
    seen_data_ = true;
    if (*c == '{') return ParseObject(out, depth + 1);
    if (*c == '[') return ParseArray(out, depth + 1);
    const size_t limit = out.TextLimit();
    Value scalar;
    Status status;
    switch (*c) {
      case '"':
        scalar.kind = Value::Kind::kString;
        status = ParseString(scalar.text, limit);
        break;
      case 't': status = ParseLiteral(scalar, "true"); break;
      case 'f': status = ParseLiteral(scalar, "false"); break;
      case 'n': status = ParseLiteral(scalar, "null"); break;
      default:
        // ParseNumber relies on this check, since it dereferences its first Peek without testing
        // it.
        if (*c != '-' && (*c < '0' || *c > '9')) return Fail(*c, "looking for beginning of value");
        status = ParseNumber(scalar, limit);
    }
    if (status == Status::kOk) out.Scalar(scalar);
    return status;
  }

  void SkipSpace() {
    while (auto c = src_.Peek()) {
      if (!IsSpace(*c)) break;
      src_.Advance();
    }
  }

  // The context is copied into error_ at once, so a caller may pass a temporary string.
  Status Fail(unsigned char c, const char* context) {
    error_ = Error::New("invalid character " + QuoteChar(c) + " " + context);
    return Status::kSyntax;
  }

  const Error& error() const { return error_; }
  bool seen_data() const { return seen_data_; }

 private:
  Status ParseObject(ValueSink& out, int depth) {
    // With kMaxDepth at 10000, ten thousand nested containers parse and the next one fails. On any
    // error these functions return without calling End.
    if (depth > kMaxDepth) return Fail('{', "exceeded max depth");
    src_.Advance();
    out.BeginObject();
    SkipSpace();
    auto c = src_.Peek();
    if (!c) return Status::kIncomplete;
    if (*c == '}') {
      src_.Advance();
      out.End();
      return Status::kOk;
    }
    std::string key;  // one buffer for every key
    for (;;) {
      // After a comma the loop returns here, so {"a":1,} fails on '}' as a missing key.
      if (*c != '"') return Fail(*c, "looking for beginning of object key string");
      if (Status s = ParseString(key, out.TextLimit()); s != Status::kOk) return s;
      SkipSpace();
      c = src_.Peek();
      if (!c) return Status::kIncomplete;
      if (*c != ':') return Fail(*c, "after object key");
      src_.Advance();
      // Member is called before the value is read. The key buffer is overwritten only at the next
      // key, once this member's sink is done.
      if (Status s = ParseValue(out.Member(key), depth); s != Status::kOk) return s;
      SkipSpace();
      c = src_.Peek();
      if (!c) return Status::kIncomplete;
      if (*c == '}') {
        src_.Advance();
        out.End();
        return Status::kOk;
      }
      if (*c != ',') return Fail(*c, "after object key:value pair");
      src_.Advance();
      SkipSpace();
      c = src_.Peek();
      if (!c) return Status::kIncomplete;
    }
  }

  Status ParseArray(ValueSink& out, int depth) {
    // A trailing comma, as in [1,], is caught by ParseValue, which fails on ']' looking for the
    // beginning of a value.
    if (depth > kMaxDepth) return Fail('[', "exceeded max depth");
    src_.Advance();
    out.BeginArray();
    SkipSpace();
    auto c = src_.Peek();
    if (!c) return Status::kIncomplete;
    if (*c == ']') {
      src_.Advance();
      out.End();
      return Status::kOk;
    }
    for (;;) {
      if (Status s = ParseValue(out.Item(), depth); s != Status::kOk) return s;
      SkipSpace();
      c = src_.Peek();
      if (!c) return Status::kIncomplete;
      if (*c == ']') {
        src_.Advance();
        out.End();
        return Status::kOk;
      }
      if (*c != ',') return Fail(*c, "after array element");
      src_.Advance();
    }
  }

  // Reads four hex digits of a \u escape.
  Status ParseHex4(uint32_t& out) {
    // Digits accumulate most significant first: 00e9 gives 0xE9.
    out = 0;
    for (int i = 0; i < 4; ++i) {
      auto c = src_.Peek();
      if (!c) return Status::kIncomplete;
      int h = HexValue(*c);
      if (h < 0) return Fail(*c, "in \\u hexadecimal character escape");
      out = out * 16 + h;
      src_.Advance();
    }
    return Status::kOk;
  }

  // Reads a string into `out`, building no more than about `limit` bytes of it (see
  // ValueSink::TextLimit); the rest is checked and dropped.
  Status ParseString(std::string& out, size_t limit) {
    src_.Advance();  // opening quote
    std::string raw;  // unescaped bytes not yet checked for UTF-8
    // room is tested before each append, so raw can pass limit by one appended character. The rest
    // of the string is still read and checked for syntax. A limit of 0 builds nothing.
    const auto room = [&] { return raw.size() < limit; };
    uint32_t pending_high = 0;  // a high surrogate waiting for its partner
    // A high surrogate that is not followed by a low one is written as U+FFFD before whatever
    // comes next.
    auto flush_pending = [&] {
      if (pending_high && room()) raw += "\xEF\xBF\xBD";
      pending_high = 0;
    };
    for (;;) {
      auto c = src_.Peek();
      if (!c) return Status::kIncomplete;
      src_.Advance();
      if (*c == '"') break;
      // Raw control bytes are refused. Bytes 0x80 and up are kept and are checked for UTF-8 only
      // at the end, by Sanitized.
      if (*c < 0x20) return Fail(*c, "in string literal");
      if (*c != '\\') {
        flush_pending();
        if (room()) raw += static_cast<char>(*c);
        continue;
      }
      auto e = src_.Peek();
      if (!e) return Status::kIncomplete;
      src_.Advance();
      if (*e != 'u') flush_pending();
      char escaped = 0;
      switch (*e) {
        case '"': escaped = '"'; break;
        case '\\': escaped = '\\'; break;
        case '/': escaped = '/'; break;
        case 'b': escaped = '\b'; break;
        case 'f': escaped = '\f'; break;
        case 'n': escaped = '\n'; break;
        case 'r': escaped = '\r'; break;
        case 't': escaped = '\t'; break;
        case 'u': {
          uint32_t cp;
          if (Status s = ParseHex4(cp); s != Status::kOk) return s;
          if (pending_high && cp >= 0xDC00 && cp <= 0xDFFF) {
            if (room()) AppendUtf8(raw, 0x10000 + ((pending_high - 0xD800) << 10) + (cp - 0xDC00));
            pending_high = 0;
          } else {
            // A second high surrogate pushes out the first, which is written as U+FFFD.
            flush_pending();
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              pending_high = cp;
            } else if (room()) {
              AppendUtf8(raw, cp);  // a lone low surrogate becomes U+FFFD
            }
          }
          break;
        }
        default:
          return Fail(*e, "in string escape code");
      }
      if (escaped != 0 && room()) raw += escaped;
    }
    // A high surrogate right before the closing quote also becomes U+FFFD.
    flush_pending();
    out = Sanitized(std::move(raw));
    return Status::kOk;
  }

  // Reads a number, keeping no more than `limit` bytes of its literal.
  Status ParseNumber(Value& out, size_t limit) {
    // Consumes the longest JSON number here and stops at the first byte that cannot continue it,
    // leaving that byte to the caller. So 01 reads 0 and leaves 1, which the caller refuses as
    // trailing input. Bytes past limit are consumed but not stored.
    out.kind = Value::Kind::kNumber;
    std::string& t = out.text;
    auto take = [&] {
      auto c = src_.Peek();
      if (!c) return;
      if (t.size() < limit) t += static_cast<char>(*c);
      src_.Advance();
    };
    auto digit = [&] {
      auto c = src_.Peek();
      return c && *c >= '0' && *c <= '9';
    };
    auto expect_digit = [&](const char* context) -> Status {
      auto c = src_.Peek();
      if (!c) return Status::kIncomplete;
      if (*c < '0' || *c > '9') return Fail(*c, context);
      return Status::kOk;
    };
    // ParseValue saw '-' or a digit, so this Peek has a value. After '-', expect_digit guarantees
    // the same for the next Peek.
    if (*src_.Peek() == '-') {
      take();
      if (Status s = expect_digit("in numeric literal"); s != Status::kOk) return s;
    }
    // A leading zero stands alone, and digits after it are not part of this number.
    if (*src_.Peek() == '0') {
      take();
    } else {
      while (digit()) take();
    }
    auto c = src_.Peek();
    if (c && *c == '.') {
      take();
      if (Status s = expect_digit("after decimal point in numeric literal"); s != Status::kOk) return s;
      while (digit()) take();
      c = src_.Peek();
    }
    // An exponent needs a digit after e or E and an optional sign: 1e at the end is incomplete,
    // and 1e+x is a syntax error.
    if (c && (*c == 'e' || *c == 'E')) {
      take();
      c = src_.Peek();
      if (c && (*c == '+' || *c == '-')) take();
      if (Status s = expect_digit("in exponent of numeric literal"); s != Status::kOk) return s;
      while (digit()) take();
    }
    return Status::kOk;
  }

  Status ParseLiteral(Value& out, std::string_view word) {
    // ParseValue matched the first letter, so checking starts at word[1]. trux fails with "invalid
    // character 'x' in literal true (expecting 'e')". Bytes after the word are left to the caller.
    src_.Advance();
    for (size_t i = 1; i < word.size(); ++i) {
      auto c = src_.Peek();
      if (!c) return Status::kIncomplete;
      if (*c != static_cast<unsigned char>(word[i])) {
        std::string context = "in literal " + std::string(word) + " (expecting '" + word[i] + "')";
        return Fail(*c, context.c_str());
      }
      src_.Advance();
    }
    if (word == "null") {
      out.kind = Value::Kind::kNull;
    } else {
      out.kind = Value::Kind::kBool;
      out.boolean = word == "true";
    }
    return Status::kOk;
  }

  Source& src_;
  Error error_;
  bool seen_data_ = false;
};

// Exactly one value and nothing but white space after it; a failed read wins over the rest.
Error ParseWhole(Source& src, ValueSink& sink) {
  Parser parser(src);
  Parser::Status status = parser.ParseValue(sink, 0);
  if (status == Parser::Status::kOk) {
    // The Peek that finds the end has read the whole input, so a success needs no Drain.
    parser.SkipSpace();
    if (auto c = src.Peek()) status = parser.Fail(*c, "after top-level value");
  }
  // On failure the rest is read, so a read error anywhere in the body takes the place of the
  // syntax or early-end error.
  if (status != Parser::Status::kOk) src.Drain();
  if (src.read_error()) return src.read_error();
  switch (status) {
    case Parser::Status::kOk: return {};
    case Parser::Status::kSyntax: return parser.error();
    case Parser::Status::kIncomplete: break;
  }
  // kIncomplete with no read error: the input ended inside the value or before one began.
  return Error::New("unexpected end of JSON input");
}

// A whole value from text or reader, as a tree.
template <typename In, typename ParseFn>
Result<Value> ParseTree(const In& in, ParseFn parse) {
  Value value;
  TreeSink tree(value);
  // On error the partly built tree is dropped and only the error is returned.
  if (Error err = parse(in, tree)) return err;
  return value;
}

}  // namespace

ValueSink& Discard() {
  class Discarding : public ValueSink {
   public:
    void Scalar(Value&) override {}
    void BeginObject() override {}
    // TextLimit 0 means the parser builds no text for anything sent here. One shared instance
    // serves every caller, since it keeps no state.
    size_t TextLimit() const override { return 0; }
    ValueSink& Member(std::string_view) override { return *this; }
    void BeginArray() override {}
    ValueSink& Item() override { return *this; }
    void End() override {}
  };
  static Discarding discard;
  return discard;
}

TreeSink& TreeSink::Child(Value& target) {
  // One child is made on first use and retargeted afterwards, since a member's sink is used only
  // until the next call on its parent. The pointer into members or items lasts that long, because
  // the next emplace_back comes with the next Member or Item.
  if (child_) child_->out_ = &target;
  else child_ = std::make_unique<TreeSink>(target);
  return *child_;
}

ValueSink& TreeSink::Member(std::string_view key) {
  out_->members.emplace_back(std::string(key), Value());
  return Child(out_->members.back().second);
}

ValueSink& TreeSink::Item() {
  out_->items.emplace_back();
  return Child(out_->items.back());
}

void BothSinks::Scalar(Value& v) {
  // Both sinks get the same v, and second_ may move from it.
  first_.Scalar(v);
  second_.Scalar(v);
}

void BothSinks::BeginObject() {
  first_.BeginObject();
  second_.BeginObject();
}

// Building the larger limit gives each sink at least the text it asked for; the other may receive
// more.
size_t BothSinks::TextLimit() const { return std::max(first_.TextLimit(), second_.TextLimit()); }

ValueSink& BothSinks::Member(std::string_view key) {
  // Calling first_.Member in its own statement makes it run before second_.Member. As two
  // arguments of one call, their order would be unspecified.
  ValueSink& first = first_.Member(key);
  // Replacing child_ frees the previous member's combined sink, which by then is no longer in use.
  child_ = std::make_unique<BothSinks>(first, second_.Member(key));
  return *child_;
}

void BothSinks::BeginArray() {
  first_.BeginArray();
  second_.BeginArray();
}

ValueSink& BothSinks::Item() {
  ValueSink& first = first_.Item();
  child_ = std::make_unique<BothSinks>(first, second_.Item());
  return *child_;
}

void BothSinks::End() {
  first_.End();
  second_.End();
}

// Walks the tree depth first in stored order, with the parser's call sequence. Recursion depth
// follows the tree's nesting.
void Replay(Value& v, ValueSink& sink) {
  switch (v.kind) {
    case Value::Kind::kArray:
      sink.BeginArray();
      for (Value& item : v.items) Replay(item, sink.Item());
      sink.End();
      return;
    case Value::Kind::kObject:
      sink.BeginObject();
      for (auto& [key, member] : v.members) Replay(member, sink.Member(key));
      sink.End();
      return;
    default: sink.Scalar(v);
  }
}

const char* Value::KindName() const {
  switch (kind) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "bool";
    case Kind::kNumber: return "number";
    case Kind::kString: return "string";
    case Kind::kArray: return "array";
    case Kind::kObject: return "object";
  }
  // Reached only for a kind outside the enumerators.
  return "null";
}

Error Parse(std::string_view text, ValueSink& sink) {
  Source src(text);
  return ParseWhole(src, sink);
}

Result<Value> Parse(std::string_view text) {
  return ParseTree(text, [](std::string_view t, ValueSink& sink) { return Parse(t, sink); });
}

Error ParseAll(const ReadFn& read, ValueSink& sink) {
  Source src(&read);
  return ParseWhole(src, sink);
}

Error ParseFirst(const ReadFn& read, ValueSink& sink) {
  Source src(&read);
  Parser parser(src);
  // Stops right after the value. Trailing bytes are not examined, and any already buffered are
  // lost with the Source.
  switch (parser.ParseValue(sink, 0)) {
    case Parser::Status::kOk: return {};
    case Parser::Status::kSyntax: return parser.error();
    case Parser::Status::kIncomplete: break;
  }
  // A read error is consulted only when the value did not complete. A failed read ends the input,
  // so it arrives here as kIncomplete.
  if (src.read_error()) return src.read_error();
  return Error::New(parser.seen_data() ? "unexpected EOF" : "EOF");
}

Result<Value> ParseFirst(const ReadFn& read) {
  return ParseTree(read, [](const ReadFn& r, ValueSink& sink) { return ParseFirst(r, sink); });
}

Result<std::string> ReadAll(const ReadFn& read) {
  std::string out;
  for (;;) {
    // Each read asks for as many bytes as are already held, at least 512 and at most 1 MiB. So
    // while reads come back full the buffer roughly doubles: 512, 1024, 2048 and so on.
    size_t chunk = std::clamp<size_t>(out.size(), 512, 1 << 20);
    size_t old = out.size();
    out.resize(old + chunk);
    Result<size_t> n = read(out.data() + old, chunk);
    if (!n.ok()) return n.error();
    // A count above chunk is cut to chunk.
    out.resize(old + std::min(*n, chunk));
    if (*n == 0) return out;
  }
}

bool ParseFloat64(const std::string& text, double& out) {
  // The C locale keeps '.' as the decimal point whatever locale the process uses. The locale is
  // created once, on the first call.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  char* end = nullptr;
  errno = 0;
  double d = strtod_l(text.c_str(), &end, c_locale);
  // The whole literal must convert, so trailing bytes or a NUL inside the text make it fail.
  if (end != text.c_str() + text.size()) return false;
  out = d;
  // ERANGE with an infinite result is overflow and fails. ERANGE on underflow leaves a finite
  // result and succeeds.
  return !(errno == ERANGE && std::isinf(d));
}

}  // namespace verolin::json
