// The JSON reader under every REST body: whole-text and streamed parsing must agree, and what
// they give must keep the reader's promises (valid UTF-8 texts, number texts that convert).

#include <algorithm>
#include <cstring>
#include <string>

#include "common/json_parse.h"
#include "common/utf8.h"
#include "fuzz/fuzz_check.h"

namespace {

using verolin::Result;
using verolin::fuzz::Require;
using verolin::json::Value;

bool ValidUtf8(const std::string& s) {
  std::string again;
  for (size_t i = 0; i < s.size();) verolin::AppendUtf8(again, verolin::DecodeUtf8(s, i));
  return again == s;
}

bool Same(const Value& a, const Value& b) {
  if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text) return false;
  if (a.items.size() != b.items.size() || a.members.size() != b.members.size()) return false;
  for (size_t i = 0; i < a.items.size(); ++i) {
    if (!Same(a.items[i], b.items[i])) return false;
  }
  for (size_t i = 0; i < a.members.size(); ++i) {
    if (a.members[i].first != b.members[i].first || !Same(a.members[i].second, b.members[i].second)) {
      return false;
    }
  }
  return true;
}

void CheckValue(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kString:
      Require(ValidUtf8(v.text), "a parsed string is not valid UTF-8");
      break;
    case Value::Kind::kNumber: {
      double d;
      verolin::json::ParseFloat64(v.text, d);  // out of range is allowed; it must not crash
      break;
    }
    default:
      break;
  }
  for (const Value& item : v.items) CheckValue(item);
  for (const auto& [key, member] : v.members) {
    Require(ValidUtf8(key), "a parsed key is not valid UTF-8");
    CheckValue(member);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = verolin::fuzz::AsText(data, size);
  Result<Value> whole = verolin::json::Parse(text);

  // Streamed in small uneven chunks, so values cross chunk edges.
  const size_t chunk = 1 + size % 7;
  size_t pos = 0;
  verolin::json::ReadFn read = [&](char* buf, size_t cap) -> Result<size_t> {
    const size_t n = std::min({cap, chunk, size - pos});
    std::memcpy(buf, text.data() + pos, n);
    pos += n;
    return n;
  };
  Result<Value> first = verolin::json::ParseFirst(read);

  // The whole body from the reader, the buffered way: the same value or the same failure.
  pos = 0;
  Value all;
  verolin::json::TreeSink tree(all);
  const verolin::Error all_err = verolin::json::ParseAll(read, tree);
  Require(all_err.text() == (whole.ok() ? verolin::Error().text() : whole.error().text()),
          "reading the whole body failed otherwise than parsing its text");
  if (whole.ok()) Require(Same(*whole, all), "reading the whole body gave another value");

  if (whole.ok()) {
    Require(first.ok(), "streamed parse failed where the whole text parsed");
    Require(Same(*whole, *first), "streamed parse gave another value");
    CheckValue(*whole);
  } else if (first.ok()) {
    CheckValue(*first);
  }
  return 0;
}
