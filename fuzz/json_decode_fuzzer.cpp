// The record decoders the REST bodies go through: a record with a member of every decoder kind,
// nested records, lists and optionals, decoded from arbitrary JSON.

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/json_decode.h"
#include "fuzz/fuzz_check.h"

namespace {

namespace json = verolin::json;

// A nested record reached through Body's list, its optional and their decoders.
struct Line {
  std::string name;
  double price = 0;
  int32_t count = 0;
  std::optional<bool> marked;
};

// One member for each kind of decoder: text, sized integers, double, bool, raw JSON, optional
// scalar, lists, a nested list of lists, and optional record.
struct Body {
  std::string text;
  int32_t small = 0;
  int64_t large = 0;
  double amount = 0;
  bool flag = false;
  nlohmann::ordered_json any;
  std::optional<int64_t> maybe;
  std::vector<std::string> tags;
  std::vector<Line> lines;
  std::optional<Line> first_line;
  std::vector<std::vector<int32_t>> grid;
};

// The static decoder is built on the first call and reused by every later run.
const json::Decoder<Line>& LineDecoder() {
  static const auto d = json::Record<Line>("fuzz.Line", {
      json::Member("name", &Line::name),
      json::Member("price", &Line::price),
      json::Member("count", &Line::count),
      json::Member("marked", &Line::marked)});
  return d;
}

const json::Decoder<Body>& BodyDecoder() {
  static const auto d = json::Record<Body>("fuzz.Body", {
      json::Member("text", &Body::text),
      json::Member("small", &Body::small),
      json::Member("large", &Body::large),
      json::Member("amount", &Body::amount),
      json::Member("flag", &Body::flag),
      json::Member("any", &Body::any),
      json::Member("maybe", &Body::maybe),
      json::Member("tags", &Body::tags),
      json::Member("lines", &Body::lines, json::List(LineDecoder())),
      json::Member("first_line", &Body::first_line, json::Optional(LineDecoder())),
      json::Member("Text", &Body::text),  // a second key that folds to the same letters
      json::Member("grid", &Body::grid)});
  return d;
}

}  // namespace

// Decodes the input twice: whole through Unmarshal, then through DecodeFirst from a read function
// that hands out the same bytes. Any decoder failure is accepted unless the two paths disagree as
// checked below.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = verolin::fuzz::AsText(data, size);
  Body whole;
  const verolin::Error err = json::Unmarshal(text, BodyDecoder(), whole);
  // The strict error handler throws on invalid UTF-8, so a decoded `any` holding such text ends
  // the run as a crash.
  if (!err) whole.any.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);

  size_t pos = 0;
  json::ReadFn read = [&](char* buf, size_t cap) -> verolin::Result<size_t> {
    // This copies up to cap bytes from pos and returns 0 once the input is used up.
    const size_t n = std::min(cap, size - pos);
    std::memcpy(buf, text.data() + pos, n);
    pos += n;
    return n;
  };
  Body streamed;
  const verolin::Error streamed_err = json::DecodeFirst(read, BodyDecoder(), streamed);
  // Only one direction is checked: streamed decoding must succeed wherever whole decoding did.
  if (!err) verolin::fuzz::Require(!streamed_err, "streamed decoding failed where the whole text decoded");
  return 0;
}
