// The exchange without a socket: the request made from a parsed head, the handler run, and the
// reply made from what it wrote.

#include "service/server/exchange.h"

#include <cstring>
#include <ctime>
#include <sstream>

#include "common/header_text.h"
#include "common/log_text.h"
#include "logging/applog.h"

namespace verolin::server {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes a path; false on a broken escape.
bool Unescape(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    int hi = i + 1 < in.size() ? HexDigit(in[i + 1]) : -1;
    int lo = i + 2 < in.size() ? HexDigit(in[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Fills path and query from the request target, and `authority` when the target is in absolute
// form (scheme://authority/path); false when the target is not a URI we take.
bool ParseTarget(router::Request& r, std::optional<std::string>& authority) {
  std::string_view t = r.target;
  size_t q = t.find('?');
  std::string_view path = t.substr(0, q);
  if (q != std::string_view::npos) r.raw_query = std::string(t.substr(q + 1));
  if (path.empty() || path[0] != '/') {
    size_t scheme = path.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return false;
    size_t slash = path.find('/', scheme + 3);
    authority = std::string(path.substr(scheme + 3, slash == std::string_view::npos ? std::string_view::npos : slash - scheme - 3));
    path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
  }
  return Unescape(path, r.path);
}

std::string HttpDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

bool BodyAllowed(int status) { return !(status < 200 || status == 204 || status == 304); }

// The name of the first header whose name or value holds CR, LF or NUL, which would end the
// header line and let the rest pass for headers or a body of its own; null when there is none.
const std::string* UnsafeHeader(const router::Headers& headers) {
  for (const auto& [name, value] : headers.fields()) {
    if (!IsHeaderSafe(name) || !IsHeaderSafe(value)) return &name;
  }
  return nullptr;
}

// What is sent instead of a reply that holds such a header.
router::Response RefusedReply() {
  router::Response res;
  res.status = 500;
  res.headers.Set("Content-Type", "text/plain; charset=utf-8");
  res.headers.Set("X-Content-Type-Options", "nosniff");
  res.body = "500 Internal Server Error\n";
  return res;
}


}  // namespace

std::optional<http::response<ReplyBody>> MakeRequest(const http::request_parser<http::buffer_body>& parsed,
                                                     const std::string& remote, Clock::time_point arrived,
                                                     Job& job) {
  const auto& head = parsed.get();
  router::Request& req = job.request;
  req.method = std::string(head.method_string());
  req.target = std::string(head.target());
  req.proto = head.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  req.remote_addr = remote;
  req.arrived = arrived;
  for (const auto& f : head) req.headers.Add(std::string(f.name_string()), std::string(f.value()));
  if (req.target == "*" && req.method == "OPTIONS") {
    // Asked about the server as a whole: nothing to route.
    http::response<ReplyBody> reply{http::status::ok, head.version()};
    reply.set(http::field::date, HttpDate());
    reply.content_length(0);
    return reply;
  }
  std::optional<std::string> authority;
  if (!ParseTarget(req, authority) || (authority && authority->empty())) return PlainReply(400, "400 Bad Request");
  // A target in absolute form names its host itself, whatever the Host field says.
  if (authority) req.headers.Set("Host", *authority);
  req.body = [&job](char* buf, size_t cap) -> Result<size_t> {
    const size_t n = std::min(cap, job.body.size() - job.body_read);
    if (n == 0 && job.body_error && cap > 0) return job.body_error;
    std::memcpy(buf, job.body.data() + job.body_read, n);
    job.body_read += n;
    return n;
  };
  return std::nullopt;
}

void RunHandler(const router::Handler& handler, Job& job) {
  try {
    handler(job.recorder, job.request);
  } catch (const std::exception& e) {
    job.failure = e.what();
  }
}

http::response<ReplyBody> MakeReply(const Job& job, unsigned version) {
  const router::Response* made = &job.recorder.response();
  router::Response refused;
  if (const std::string* name = UnsafeHeader(made->headers)) {
    logging::Error("{server} http: the reply to %s %s has a line break or NUL in its header %s; "
                  "500 sent instead",
                  job.request.method, LogText(job.request.path), LogText(*name));
    refused = RefusedReply();
    made = &refused;
  }
  int status = made->status == 0 ? 200 : made->status;
  http::response<ReplyBody> reply{static_cast<http::status>(status), version};
  for (const auto& [name, value] : made->headers.fields()) reply.insert(name, value);
  if (!reply.count(http::field::date)) reply.set(http::field::date, HttpDate());
  if (BodyAllowed(status)) {
    reply.content_length(made->body.size());
    if (job.request.method != "HEAD") reply.body() = made->body;
  }
  return reply;
}

http::response<ReplyBody> PlainReply(int status, const std::string& text) {
  http::response<ReplyBody> res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::connection, "close");
  res.body() = text;
  res.prepare_payload();
  return res;
}

const std::string& BusyReply() {
  static const std::string reply = [] {
    std::ostringstream wire;
    wire << PlainReply(503, "503 Service Unavailable\n");
    return wire.str();
  }();
  return reply;
}

}  // namespace verolin::server
