/*
 * Tests the JSON decoder against Go-style results: one Outer record covers each default decoder,
 * plus a nested record and a list of records. Decode runs the buffered way over a whole text, and
 * Pieces feeds the streamed and buffered-reader ways a few bytes at a time while counting how far
 * they read. Noting records which texts a sink receives, showing how a sink's text limit cuts keys
 * and scalars. Further cases cover case-folded key matching, null handling, error wording, syntax
 * errors, UTF-8 repair, nesting depth and read errors.
 */
#include "common/json_decode.h"

#include <gtest/gtest.h>

namespace verolin::json {
namespace {

// Nested record; failures inside it name the field as "Inner.<outer key>.<inner key>".
struct Inner {
  std::string name;
  int32_t count = 0;
};

// One member per default decoder kind, plus inner and list, which have no default decoder.
struct Outer {
  std::optional<std::string> kind;
  std::string text;
  int32_t number = 0;
  int64_t big = 0;
  double amount = 0;
  bool flag = false;
  Inner inner;
  std::vector<Inner> list;
  nlohmann::ordered_json data;
};

// Built once on first call and shared by every test. "pkg.Inner" becomes the type text, and its
// tail "Inner" names the record in field paths.
const Decoder<Inner>& InnerDecoder() {
  static const auto d = Record<Inner>("pkg.Inner", {Member("name", &Inner::name), Member("count", &Inner::count)});
  return d;
}

const Decoder<Outer>& OuterDecoder() {
  // inner and list need their decoders given, because DefaultDecoder stops compilation for a
  // record type.
  static const auto d = Record<Outer>("pkg.Outer", {
                                                       Member("kind", &Outer::kind),
                                                       Member("text", &Outer::text),
                                                       Member("number", &Outer::number),
                                                       Member("big", &Outer::big),
                                                       Member("amount", &Outer::amount),
                                                       Member("flag", &Outer::flag),
                                                       Member("inner", &Outer::inner, InnerDecoder()),
                                                       Member("list", &Outer::list, List(InnerDecoder())),
                                                       Member("data", &Outer::data),
                                                   });
  return d;
}

Error Decode(std::string_view text, Outer& out) { return Unmarshal(text, OuterDecoder(), out); }

TEST(JsonDecode, FillsRecordsListsAndValues) {
  Outer o;
  ASSERT_FALSE(Decode(R"({"kind":"sale","text":"a\u0041\n","number":-7,"big":9007199254740993,
      "amount":1.005,"flag":true,"inner":{"name":"x","count":2},
      "list":[{"name":"p"},{"count":3}],"data":{"z":1,"a":[1.5,"s",null]},"unknown":[1,2]})",
                      o));
  EXPECT_EQ(o.kind, "sale");
  EXPECT_EQ(o.text, "aA\n");
  EXPECT_EQ(o.number, -7);
  EXPECT_EQ(o.big, 9007199254740993);
  EXPECT_EQ(o.amount, 1.005);
  EXPECT_TRUE(o.flag);
  EXPECT_EQ(o.inner.name, "x");
  EXPECT_EQ(o.inner.count, 2);
  ASSERT_EQ(o.list.size(), 2u);
  EXPECT_EQ(o.list[0].name, "p");
  EXPECT_EQ(o.list[1].count, 3);
  EXPECT_EQ(o.data.dump(), R"({"z":1,"a":[1.5,"s",null]})");
}

// Exact matches are looked for first, then case-folded ones; both nested records and plain fields
// match without regard to case.
TEST(JsonDecode, MatchesKeysExactlyFirstThenIgnoringCase) {
  struct Two {
    std::string lower, upper;
  };
  auto d = Record<Two>("pkg.Two", {Member("key", &Two::lower), Member("KEY", &Two::upper)});
  Two t;
  ASSERT_FALSE(Unmarshal(R"({"KEY":"u","Key":"k"})", d, t));
  EXPECT_EQ(t.upper, "u");
  EXPECT_EQ(t.lower, "k");  // no exact match: the first field equal ignoring case

  Outer o;
  ASSERT_FALSE(Decode(R"({"TEXT":"a","Inner":{"NAME":"n"},"nUmBeR":4})", o));
  EXPECT_EQ(o.text, "a");
  EXPECT_EQ(o.inner.name, "n");
  EXPECT_EQ(o.number, 4);

  // Unicode simple case folding: the Kelvin sign is a k, ſ an s; a key that only looks alike
  // (Cyrillic е, the dotless ı) names no field.
  Outer folded;
  ASSERT_FALSE(Decode("{\"\u212Aind\":\"sale\",\"\xE2\x84\xAAIND\":\"k\",\"li\u017Ft\":[{\"name\":\"s\"}],"
                      "\"t\u0435xt\":\"cyrillic\",\"n\u0131\":1}",
                      folded));
  EXPECT_EQ(folded.kind, "k");  // the last of two matching members wins
  ASSERT_EQ(folded.list.size(), 1u);
  EXPECT_EQ(folded.list[0].name, "s");
  // The look-alike key names no field, so text stays empty and number keeps 0.
  EXPECT_EQ(folded.text, "");
}

// Null leaves the string and int32 as they were, but it resets the optional and clears the list.
// On inner, null reaches RecordSink::Scalar, which ignores it.
TEST(JsonDecode, NullLeavesFieldsAndAbsentKeysStayZero) {
  Outer o;
  o.text = "kept";
  o.number = 5;
  o.kind = "x";
  o.list.resize(2);
  ASSERT_FALSE(Decode(R"({"text":null,"number":null,"kind":null,"list":null,"inner":null})", o));
  EXPECT_EQ(o.text, "kept");
  EXPECT_EQ(o.number, 5);
  EXPECT_FALSE(o.kind.has_value());
  EXPECT_TRUE(o.list.empty());
  Outer fresh;
  // A top-level null and an empty object are both accepted and change nothing.
  ASSERT_FALSE(Decode("null", fresh));
  ASSERT_FALSE(Decode("{}", fresh));
  EXPECT_FALSE(fresh.kind.has_value());
}

TEST(JsonDecode, WrongKindsFailWithReadableTexts) {
  // A literal of 2^20 sevens is quoted by its first 64 characters plus "…".
  const std::string digits(1 << 20, '7'), shown = std::string(64, '7') + "…";
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {R"({"text":1})", "json: cannot unmarshal number into Go struct field Outer.text of type string"},
      {R"({"kind":2})", "json: cannot unmarshal number into Go struct field Outer.kind of type string"},
      {R"({"amount":"1"})", "json: cannot unmarshal string into Go struct field Outer.amount of type float64"},
      {R"({"number":1.5})", "json: cannot unmarshal number 1.5 into Go struct field Outer.number of type int32"},
      {R"({"number":1e2})", "json: cannot unmarshal number 1e2 into Go struct field Outer.number of type int32"},
      {R"({"number":2147483648})",
       "json: cannot unmarshal number 2147483648 into Go struct field Outer.number of type int32"},
      {R"({"big":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into Go struct field Outer.big of type int64"},
      {R"({"amount":1e400})", "json: cannot unmarshal number 1e400 into Go struct field Outer.amount of type float64"},
      {R"({"flag":"true"})", "json: cannot unmarshal string into Go struct field Outer.flag of type bool"},
      {R"({"inner":{"count":"2"}})", "json: cannot unmarshal string into Go struct field Inner.inner.count of type int32"},
      {R"({"inner":[]})", "json: cannot unmarshal array into Go struct field Outer.inner of type pkg.Inner"},
      {R"({"list":{}})", "json: cannot unmarshal object into Go struct field Outer.list of type []pkg.Inner"},
      {R"({"list":[{"name":true}]})", "json: cannot unmarshal bool into Go struct field Inner.list.name of type string"},
      {R"({"data":[1e999]})", "json: cannot unmarshal number 1e999 into Go struct field Outer.data of type float64"},
      // A long literal is quoted by its first 64 characters; one of 64 whole.
      {R"({"number":)" + digits + "}", "json: cannot unmarshal number " + shown + " into Go struct field Outer.number of type int32"},
      {R"({"amount":)" + digits + "}", "json: cannot unmarshal number " + shown + " into Go struct field Outer.amount of type float64"},
      {R"({"data":[-0.)" + digits + "e999999]}",
       "json: cannot unmarshal number -0." + std::string(61, '7') + "… into Go struct field Outer.data of type float64"},
      {R"({"number":)" + digits.substr(0, 64) + "}",
       "json: cannot unmarshal number " + digits.substr(0, 64) + " into Go struct field Outer.number of type int32"},
      {"[1]", "json: cannot unmarshal array into Go value of type pkg.Outer"},
      {"\"x\"", "json: cannot unmarshal string into Go value of type pkg.Outer"},
      // The first failure is reported; later members are still taken.
      {R"({"text":1,"number":"x"})", "json: cannot unmarshal number into Go struct field Outer.text of type string"},
  };
  for (const auto& c : cases) {
    Outer o;
    Error err = Decode(c.body, o);
    // Each case must fail with exactly its wanted text; the first 80 bytes label a failing case.
    ASSERT_TRUE(err) << c.body.substr(0, 80);
    EXPECT_EQ(err.message(), c.want) << c.body.substr(0, 80);
  }
  // After the text failure, decoding went on, so flag still came through.
  Outer o;
  Decode(R"({"text":1,"flag":true})", o);
  EXPECT_TRUE(o.flag);
}

// The error wording follows Go's encoding/json. "01" fails after the top-level value because "0"
// is already a whole value, and "tru" fails as an early end rather than a bad character.
TEST(JsonDecode, SyntaxErrorsOnTheBufferedWay) {
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"  \n", "unexpected end of JSON input"},
      {"{\"text\":", "unexpected end of JSON input"},
      {"{\"text\":\"ab", "unexpected end of JSON input"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"{}{}", "invalid character '{' after top-level value"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"{x", "invalid character 'x' looking for beginning of object key string"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\"}", "invalid character '\"' after object key:value pair"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"[1 2]", "invalid character '2' after array element"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"01", "invalid character '1' after top-level value"},
      {"tru", "unexpected end of JSON input"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {"nul1", "invalid character '1' in literal null (expecting 'l')"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"\x01", "invalid character '\\x01' looking for beginning of value"},
      {"\xD0\x90", "invalid character '\xC3\x90' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    Outer o;
    Error err = Decode(c.body, o);
    ASSERT_TRUE(err) << c.body;
    EXPECT_EQ(err.message(), c.want) << c.body;
  }
}

// A surrogate pair joins into one four-byte character, while the lone high half, the lone low half
// and the stray byte each become the same three bytes.
TEST(JsonDecode, StringsBecomeValidUtf8) {
  Outer o;
  ASSERT_FALSE(Decode("{\"text\":\"\\ud83d\\ude00 \\ud800x \\udc00 \xFF \\u00e9\"}", o));
  EXPECT_EQ(o.text, "\xF0\x9F\x98\x80 \xEF\xBF\xBDx \xEF\xBF\xBD \xEF\xBF\xBD \xC3\xA9");
}

// A sink that notes the texts it is given (keys and scalars), needing at most `limit` bytes of each.
class Noting : public ValueSink {
 public:
  // A limit of 0 asks for no text at all; Parse must still check every byte.
  explicit Noting(size_t limit) : limit_(limit) {}
  size_t TextLimit() const override { return limit_; }
  void Scalar(Value& v) override { seen.push_back(v.text); }
  void BeginObject() override {}
  // Returns itself, so the keys and scalars of nested values all land in seen in reading order.
  ValueSink& Member(std::string_view key) override {
    seen.emplace_back(key);
    return *this;
  }
  void BeginArray() override {}
  ValueSink& Item() override { return *this; }
  void End() override {}
  std::vector<std::string> seen;

 private:
  size_t limit_;
};

// Past a sink's text limit a text is read and checked but not built: the sink gets its start,
// syntax errors in the rest are found all the same, and a sink that needs nothing gets nothing.
TEST(JsonParse, TextsPastASinksLimitAreCheckedNotBuilt) {
  struct Case {
    std::string text;
    std::vector<std::string> seen;  // with a limit of 3
    std::string error;
  } cases[] = {
      {R"({"abcdef":"ghijkl","n":-123456e7,"t":true})", {"abc", "ghi", "n", "-12", "t", ""}, ""},
      {R"(["ab\n\u00e9\ud83d\ude00", "\u00e9\u00e9\u00e9"])", {"ab\n", "\xC3\xA9\xC3\xA9"}, ""},
      {"[\"\xff\xff\xff\xff\xff\"]", {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, ""},
      {"[\"abcdef\x01\"]", {}, "invalid character '\\x01' in string literal"},
      {R"(["abcdef\q"])", {}, "invalid character 'q' in string escape code"},
      {R"(["abcdef\u12x4"])", {}, "invalid character 'x' in \\u hexadecimal character escape"},
      {R"([1234567e])", {}, "invalid character ']' in exponent of numeric literal"},
      {R"({"abcdefg" 1})", {}, "invalid character '1' after object key"},
      {R"(["abcdefg)", {}, "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    Noting noting(3);
    Error err = Parse(c.text, noting);
    EXPECT_EQ(err.message(), c.error) << c.text;
    if (c.error.empty()) {
      EXPECT_EQ(noting.seen, c.seen) << c.text;
    }
    // Discard and a sink needing no text must report the same errors as the limited one.
    EXPECT_EQ(Parse(c.text, Discard()).message(), c.error) << c.text;
    Noting nothing(0);
    EXPECT_EQ(Parse(c.text, nothing).message(), c.error) << c.text;
    for (const std::string& seen : nothing.seen) EXPECT_EQ(seen, "") << c.text;
  }
}

// Long keys and long values that no field takes, valid UTF-8 or not, change nothing of the
// record; a long key is no field's even when its start is one's.
TEST(JsonDecode, LongMembersNoFieldTakesAreDropped) {
  const std::string bad(1 << 20, '\xff');
  const std::string body = R"({"unused":")" + bad + R"(",")" + bad + R"(":1,"text)" + std::string(1000, 'x') +
                           R"(":"no","tExt":"kept","number":7})";
  Outer o;
  ASSERT_FALSE(Decode(body, o));
  EXPECT_EQ(o.text, "kept");
  EXPECT_EQ(o.number, 7);
}

// 10,000 levels are read; the bracket that opens one more is named like any other refused byte.
TEST(JsonDecode, RefusesNestingBeyondTheLimit) {
  // Alternates '[' and {"a": for depth levels, then appends last as the next value.
  auto nested = [](int depth, const std::string& last) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += i % 2 ? R"({"a":)" : "[";
    return text + last;
  };
  struct Case {
    std::string body;
    std::string want;  // "" when it parses
  } cases[] = {
      {std::string(10000, '[') + std::string(10000, ']'), ""},
      {std::string(20000, '['), "invalid character '[' exceeded max depth"},
      {std::string(10000, '[') + "{}" + std::string(10000, ']'), "invalid character '{' exceeded max depth"},
      {nested(10000, "[1]"), "invalid character '[' exceeded max depth"},
      {nested(10000, R"({"b":1})"), "invalid character '{' exceeded max depth"},
  };
  for (const Case& c : cases) {
    Result<Value> parsed = Parse(c.body);
    EXPECT_EQ(parsed.ok() ? "" : parsed.error().message(), c.want) << c.body.substr(0, 20);
  }
  Outer o;
  // The record decoder gets the same depth error as the tree parse.
  EXPECT_EQ(Decode(std::string(20000, '['), o).message(), "invalid character '[' exceeded max depth");
}

// A reader handing out its text in small pieces, counting what was taken.
struct Pieces {
  explicit Pieces(std::string t) : text(std::move(t)) {}
  std::string text;
  size_t piece = 3;
  size_t pos = 0;
  Error fail_at_end;
  ReadFn Fn() {
    return [this](char* buf, size_t cap) -> Result<size_t> {
      if (pos == text.size() && fail_at_end) return fail_at_end;
      size_t n = std::min({cap, piece, text.size() - pos});
      std::copy_n(text.data() + pos, n, buf);
      pos += n;
      return n;
    };
  }
};

// The streamed way stops after the first value, so the trailing bytes, even broken ones, are never
// judged.
TEST(JsonDecode, StreamedWayTakesTheFirstValueOnly) {
  Pieces p(R"(  {"text":"t","number":12} trailing {garbage)");
  Outer o;
  ASSERT_FALSE(DecodeFirst(p.Fn(), OuterDecoder(), o));
  EXPECT_EQ(o.text, "t");
  EXPECT_EQ(o.number, 12);

  struct Case {
    std::string body;
    const char* want;
  } cases[] = {
      {"", "EOF"},
      {"   ", "EOF"},
      {"{\"text\"", "unexpected EOF"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"[]", "json: cannot unmarshal array into Go value of type pkg.Outer"},
  };
  for (const auto& c : cases) {
    Pieces q(c.body);
    Outer out;
    Error err = DecodeFirst(q.Fn(), OuterDecoder(), out);
    ASSERT_TRUE(err) << c.body.substr(0, 80);
    EXPECT_EQ(err.message(), c.want) << c.body.substr(0, 80);
  }
}

// This holds only if the parser makes no further read once the object closes; reading on would
// reach the failing end and return its error.
TEST(JsonDecode, StreamedWayStopsReadingAfterTheValue) {
  Pieces p("{}" + std::string(100000, ' '));
  p.piece = 1 << 20;
  p.fail_at_end = Error::New("http: request body too large");
  Outer o;
  ASSERT_FALSE(DecodeFirst(p.Fn(), OuterDecoder(), o));
  EXPECT_LT(p.pos, 100000u);

  // When the value is unfinished at the end, the failed read is reported instead of a syntax
  // error.
  Pieces q("{\"text\":\"abc");
  q.fail_at_end = Error::New("http: request body too large");
  Error err = DecodeFirst(q.Fn(), OuterDecoder(), o);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "http: request body too large");
}

// Read in pieces, the buffered way gives what it gives for the whole text: the same record, the
// same failure.
TEST(JsonDecode, BufferedWayOverAReaderMatchesTheText) {
  const std::string bodies[] = {
      R"({"kind":"sale","text":"a\u0041","number":-7,"inner":{"name":"x","NAME":"y"},"list":[{"count":3}],
          "data":{"z":[1.5,"s",null]},"unknown":{"deep":[[1,2],{"text":"no"}]},"text":"last"})",
      R"( {"text":1,"number":"x","flag":true} )",
      R"({"inner":{"count":"2"}})",
      R"({"list":[{"name":true}]})",
      "[1]",
      "",
      "{} x",
      "{\"text\":\"ab",
      R"({"text":"\ud83d\ude00 \ud800x )" "\xFF" R"("})",
      std::string(20000, '['),
  };
  for (const auto& body : bodies) {
    for (size_t piece : {1, 3, 1 << 20}) {
      Outer whole;
      Error whole_err = Unmarshal(body, OuterDecoder(), whole);
      Pieces p(body);
      p.piece = piece;
      Outer read;
      Error read_err = UnmarshalAll(p.Fn(), OuterDecoder(), read);
      EXPECT_EQ(read_err.text(), whole_err.text()) << body.substr(0, 40);
      EXPECT_EQ(read.text, whole.text) << body.substr(0, 40);
      EXPECT_EQ(read.number, whole.number);
      EXPECT_EQ(read.flag, whole.flag);
      EXPECT_EQ(read.inner.name, whole.inner.name);
      EXPECT_EQ(read.list.size(), whole.list.size());
      EXPECT_EQ(read.data.dump(), whole.data.dump());
      // The buffered way reads to the end even after a syntax error or a type failure.
      EXPECT_EQ(p.pos, body.size()) << "the body was not read to its end";
    }
  }
}

// As if the body had been read whole first: a failed read (a body over the limit) wins over the
// syntax error met before it, and a syntax error leaves the record as it was.
TEST(JsonDecode, BufferedWayOverAReaderReportsAFailedReadFirst) {
  // Even the valid body fails, since a failed read aborts the parse before DecodeParsed copies
  // anything into o.
  for (const std::string& body : {std::string("{\"text\":\"abc"), std::string("{} trailing"), std::string("{\"text\":\"t\"}"), "x" + std::string(100000, ' ')}) {
    Pieces p(body);
    p.fail_at_end = Error::New("http: request body too large");
    Outer o;
    o.text = "kept";
    Error err = UnmarshalAll(p.Fn(), OuterDecoder(), o);
    ASSERT_TRUE(err) << body.substr(0, 20);
    EXPECT_EQ(err.message(), "http: request body too large") << body.substr(0, 20);
    EXPECT_EQ(o.text, "kept");
  }
  // A type failure returns only after the decoded record has been assigned.
  Pieces p(R"({"text":"t","number":"x"})");
  Outer o;
  Error err = UnmarshalAll(p.Fn(), OuterDecoder(), o);
  ASSERT_TRUE(err);
  EXPECT_EQ(o.text, "t");  // a wrong kind keeps what decoded
}

TEST(JsonDecode, ReadAllReturnsTheBodyOrTheReadError) {
  // 5000 bytes taken 3 at a time must come back whole, while a failing end must return the read
  // error and no body.
  Pieces p(std::string(5000, 'a'));
  auto all = ReadAll(p.Fn());
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 5000u);
  Pieces q("abc");
  q.fail_at_end = Error::New("boom");
  auto failed = ReadAll(q.Fn());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "boom");
}

}  // namespace
}  // namespace verolin::json
