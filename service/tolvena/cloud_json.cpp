#include "service/tolvena/cloud_json.h"

#include <cstdio>
#include <limits>
#include <map>

#include "common/case_fold.h"
#include "common/gofmt.h"
#include "common/utf8.h"

namespace verolin::tolvena {
namespace {

bool Digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

int DaysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// How the cloud value is named in a wrong-kind error.
std::string KindOf(const Json& v) {
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  if (v.is_number()) return "number " + ShortLiteral(v.dump());
  return v.type_name();
}

}  // namespace

Result<CloudTime> CloudTime::Parse(std::string_view s) {
  Error bad = Error::New("parsing time \"" + ShortLiteral(s) + "\" as RFC 3339: bad form");
  CloudTime t;
  if (!Digits(s, 0, 4, &t.year_) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, &t.month_) ||
      s[7] != '-' || !Digits(s, 8, 2, &t.day_) || s[10] != 'T' || !Digits(s, 11, 2, &t.hour_) ||
      s[13] != ':' || !Digits(s, 14, 2, &t.minute_) || s[16] != ':' || !Digits(s, 17, 2, &t.second_)) {
    return bad;
  }
  size_t i = 19;
  if (s[i] == '.' || s[i] == ',') {
    size_t start = ++i;
    int64_t nanos = 0;
    int kept = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (kept < 9) nanos = nanos * 10 + (s[i] - '0'), ++kept;
    }
    if (i == start) return bad;
    for (; kept < 9; ++kept) nanos *= 10;
    t.nanos_ = static_cast<int>(nanos);
  }
  if (i >= s.size()) return bad;
  if (s[i] == 'Z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int hh = 0, mm = 0;
    if (!Digits(s, i + 1, 2, &hh) || i + 3 >= s.size() || s[i + 3] != ':' || !Digits(s, i + 4, 2, &mm) ||
        hh > 23 || mm > 59) {
      return bad;
    }
    t.offset_minutes_ = (s[i] == '-' ? -1 : 1) * (hh * 60 + mm);
    i += 6;
  } else {
    return bad;
  }
  if (i != s.size()) return bad;
  if (t.month_ < 1 || t.month_ > 12 || t.day_ < 1 || t.day_ > DaysIn(t.year_, t.month_) || t.hour_ > 23 ||
      t.minute_ > 59 || t.second_ > 59) {
    return Error::New("parsing time \"" + ShortLiteral(s) + "\": value out of range");
  }
  return t;
}

std::string CloudTime::Text() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year_, month_, day_, hour_, minute_, second_);
  std::string out = buf;
  if (nanos_ != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", nanos_);
    std::string fraction = buf;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  if (offset_minutes_ == 0) return out + "Z";
  int m = offset_minutes_ < 0 ? -offset_minutes_ : offset_minutes_;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_minutes_ < 0 ? '-' : '+', m / 60, m % 60);
  return out + buf;
}

bool CloudTime::IsZero() const {
  // The same instant as year 1, midnight UTC, whatever the offset.
  return year_ == 1 && month_ == 1 && day_ == 1 && hour_ * 60 + minute_ - offset_minutes_ == 0 &&
         second_ == 0 && nanos_ == 0;
}

std::string GoValueText(const Json& v) {
  if (v.is_null()) return "<nil>";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer()) return v.dump();
  if (v.is_number()) return FormatFloat(v.get<double>());
  std::string out;
  if (v.is_array()) {
    for (const auto& e : v) out += (out.empty() ? "" : " ") + GoValueText(e);
    return "[" + out + "]";
  }
  std::map<std::string, std::string> sorted;
  for (auto it = v.begin(); it != v.end(); ++it) sorted[it.key()] = GoValueText(it.value());
  for (const auto& [k, text] : sorted) out += (out.empty() ? "" : " ") + k + ":" + text;
  return "map[" + out + "]";
}

std::string AnyText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number() || v.is_boolean()) return v.dump();
  return "";
}

namespace cloud_json_detail {
namespace {

// Copying, printing and freeing a JSON value recurse once per level, so a hostile reply must
// not nest without end. Cloud records nest a few levels; 1000 leaves room and keeps the deepest
// accepted reply well inside a thread's stack, also in the sanitizer build.
constexpr int kMaxDepth = 1000;

// The bracket outside strings that opens a level past `limit`, or 0 when none does. Only a rough
// scan: a body it misreads is not valid JSON and fails to parse anyway.
char BracketDeeperThan(std::string_view body, int limit) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : body) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return c;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return 0;
}

// nlohmann's text with the token it quotes ("...; last read: '<token>'", "number overflow
// parsing '<token>'") cut as ShortLiteral cuts: the token can be as long as the reply.
std::string WithShortToken(const std::string& what) {
  for (std::string_view marker : {"last read: '", "parsing '"}) {
    size_t start = what.find(marker);
    if (start == std::string::npos) continue;
    start += marker.size();
    size_t end = what.rfind("'; expected ");
    if (end == std::string::npos || end < start) end = what.rfind('\'');
    if (end == std::string::npos || end < start) break;
    return what.substr(0, start) + ShortLiteral(std::string_view(what).substr(start, end - start)) + what.substr(end);
  }
  return what;
}

}  // namespace

bool Reader::KeyMatches(const std::string& member, std::string_view key) {
  return EqualFold(member, key);
}

void Reader::Fail(const Json& value, const std::string& path, const char* type) {
  if (first_error_->ok()) {
    *first_error_ = Error::New("json: cannot unmarshal " + KindOf(value) + " into Go struct field " + path +
                               " of type " + type);
  }
}

void Reader::Read(const Json& v, int32_t& out, const std::string& path) {
  if (v.is_null()) return;
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return Fail(v, path, "int32");
    out = static_cast<int32_t>(u);
    return;
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) {
      return Fail(v, path, "int32");
    }
    out = static_cast<int32_t>(i);
    return;
  }
  Fail(v, path, "int32");
}

void Reader::Read(const Json& v, bool& out, const std::string& path) {
  if (v.is_null()) return;
  if (!v.is_boolean()) return Fail(v, path, "bool");
  out = v.get<bool>();
}

void Reader::Read(const Json& v, std::string& out, const std::string& path) {
  if (v.is_null()) return;
  if (!v.is_string()) return Fail(v, path, "string");
  out = v.get<std::string>();
}

void Reader::Read(const Json& v, Json& out, const std::string&) { out = v; }

void Reader::Read(const Json& v, CloudTime& out, const std::string& path) {
  if (v.is_null()) return;
  if (!v.is_string()) return Fail(v, path, "time.Time");
  auto t = CloudTime::Parse(v.get<std::string>());
  if (!t.ok()) {
    if (first_error_->ok()) *first_error_ = t.error();
    return;
  }
  out = *t;
}

Result<Json> ParseBody(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return Error::New("unexpected end of JSON input");
  }
  // The REST reader's text for the same refusal.
  if (char bracket = BracketDeeperThan(body, kMaxDepth)) {
    return Error::New(std::string("invalid character '") + bracket + "' exceeded max depth");
  }
  try {
    Json value = Json::parse(body);
    // nlohmann takes a NUL byte for the end of the input. The parse succeeded, so a NUL can only
    // stand after the value (one inside a string or before the value's end is an error).
    if (body.find('\0') != std::string_view::npos) {
      return Error::New("invalid character '\\x00' after top-level value");
    }
    return value;
  } catch (const Json::exception& e) {
    std::string what = e.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " tag.
    if (size_t close = what.find("] "); what.rfind("[json.exception.", 0) == 0 && close != std::string::npos) {
      what = what.substr(close + 2);
    }
    return Error::New(WithShortToken(what));
  }
}

}  // namespace cloud_json_detail
}  // namespace verolin::tolvena
