#include "service/handler/body.h"

#include "common/ascii.h"
#include "common/json_parse.h"
#include "common/json_writer.h"
#include "service/router/envelope.h"

namespace verolin::handler {
namespace {

constexpr std::string_view kMask = "******";

bool IsSecretKey(std::string_view key) {
  return EqualFoldAscii(key, "password") || EqualFoldAscii(key, "pincode");
}

void AppendMasked(std::string& out, const json::Value& v) {
  using Kind = json::Value::Kind;
  switch (v.kind) {
    case Kind::kNull: out += "null"; break;
    case Kind::kBool: out += v.boolean ? "true" : "false"; break;
    case Kind::kNumber: out += v.text; break;
    case Kind::kString: json::AppendQuoted(out, v.text); break;
    case Kind::kArray:
      out += '[';
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ',';
        AppendMasked(out, v.items[i]);
      }
      out += ']';
      break;
    case Kind::kObject:
      out += '{';
      for (size_t i = 0; i < v.members.size(); ++i) {
        const auto& [key, member] = v.members[i];
        if (i) out += ',';
        json::AppendQuoted(out, key);
        out += ':';
        if (IsSecretKey(key)) json::AppendQuoted(out, kMask);
        else AppendMasked(out, member);
      }
      out += '}';
      break;
  }
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string BodyForLog(std::string_view body) {
  Result<json::Value> value = json::Parse(body);
  if (!value.ok()) return Sprintf("(%d bytes, not valid JSON)", body.size());
  std::string out;
  AppendMasked(out, *value);
  return out;
}

bool IsJsonContentType(std::string_view value) {
  return EqualFoldAscii(Trim(value.substr(0, value.find(';'))), "application/json");
}

router::Middleware RequireJsonPost() {
  return [](router::Handler next) -> router::Handler {
    return [next = std::move(next)](router::ResponseWriter& w, router::Request& r) {
      if (r.method == "POST" && !IsJsonContentType(r.headers.Get("Content-Type"))) {
        router::ResponseBadRequest(w, "Content-Type must be application/json");
        return;
      }
      next(w, r);
    };
  };
}

}  // namespace verolin::handler
