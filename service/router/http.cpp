#include "service/router/http.h"

#include <algorithm>
#include <cctype>

#include "common/ascii.h"

namespace verolin::router {
namespace {

bool IsTokenChar(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (!IsTokenChar(static_cast<unsigned char>(c))) return std::string(name);  // not a token: left as it stands
    c = upper ? ToUpperAscii(c) : ToLowerAscii(c);
    upper = c == '-';
  }
  return out;
}

std::string Headers::Get(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (EqualFoldAscii(k, name)) return v;
  }
  return "";
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const auto& f) { return EqualFoldAscii(f.first, name); });
}

void Headers::Set(std::string_view name, std::string value) {
  Del(name);
  Add(name, std::move(value));
}

void Headers::Add(std::string_view name, std::string value) {
  // A message has a handful of fields: room for them at once, not a move at every doubling.
  if (fields_.capacity() == 0) fields_.reserve(8);
  fields_.emplace_back(CanonicalHeaderKey(name), std::move(value));
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return EqualFoldAscii(f.first, name); });
}

std::string URLParam(const Request& r, std::string_view name) {
  for (const auto& [k, v] : r.params) {
    if (k == name) return v;
  }
  return "";
}

Headers& ResponseRecorder::Header() {
  // The fields stay readable after the status; changes from then on are not sent. Copied only
  // when asked for: a handler seldom looks at them again.
  if (headers_sent_) {
    headers_ = response_.headers;
    headers_sent_ = false;
  }
  return headers_;
}

void ResponseRecorder::WriteHeader(int status) {
  if (response_.status != 0) return;
  response_.status = status;
  response_.headers = std::move(headers_);
  headers_sent_ = true;
}

void ResponseRecorder::Write(std::string_view data) {
  if (response_.status == 0) WriteHeader(200);
  response_.body.Append(data);
}

void ResponseRecorder::WriteLasting(std::string_view bytes) {
  if (response_.status == 0) WriteHeader(200);
  if (response_.body.empty()) {
    response_.body = Body::Lasting(bytes);
  } else {
    response_.body.Append(bytes);
  }
}

}  // namespace verolin::router
