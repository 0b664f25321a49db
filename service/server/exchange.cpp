#include "service/server/exchange.h"

#include <ctime>
#include <optional>
#include <sstream>

#include "common/header_text.h"
#include "common/log_text.h"
#include "logging/applog.h"
#include "service/server/blocking_stream.h"
#include "service/server/deadlines.h"
#include "service/server/listen_socket.h"
#include "service/server/listener.h"

namespace verolin::server {
namespace {

// The most a body read takes from the socket at once: few reads for a large body.
constexpr size_t kBodyReadSize = 64 << 10;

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

bool Connection::AnswersAtOnce() const {
  const auto& at_once = listener.options.answers_at_once;
  if (!at_once || !reader.parser->is_done()) return false;
  std::string_view target = reader.parser->get().target();
  std::string_view path = target.substr(0, target.find('?'));
  // Only a plain path is looked up here; any other target goes the usual way.
  if (path.empty() || path[0] != '/' || path.find('%') != std::string_view::npos) return false;
  return at_once(reader.parser->get().method_string(), path);
}

bool Connection::Respond() {
  const Timeouts& to = listener.options.timeouts;
  auto& head = reader.parser->get();
  router::Request req;
  req.method = std::string(head.method_string());
  req.target = std::string(head.target());
  req.proto = head.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  req.remote_addr = remote;
  req.arrived = reader.head_started.value_or(Clock::now());
  for (const auto& f : head) req.headers.Add(std::string(f.name_string()), std::string(f.value()));

  if (req.target == "*" && req.method == "OPTIONS") {
    // Asked about the server as a whole: nothing to route.
    reply = {http::status::ok, head.version()};
    reply.set(http::field::date, HttpDate());
    reply.content_length(0);
    return reader.parser->is_done();
  }
  std::optional<std::string> authority;
  if (!ParseTarget(req, authority) || (authority && authority->empty())) {
    reply = PlainReply(400, "400 Bad Request");
    return false;
  }
  // A target in absolute form names its host itself, whatever the Host field says.
  if (authority) req.headers.Set("Host", *authority);

  // An HTTP/1.0 client cannot know 100 Continue: its Expect is ignored.
  bool expect_continue = head.version() >= 11 && beast::iequals(head[http::field::expect], "100-continue");
  std::optional<Clock::time_point> body_started;
  uint64_t body_bytes = 0;
  bool too_slow = false;
  Error body_error;
  req.body = [&](char* buf, size_t cap) -> Result<size_t> {
    if (body_error) return body_error;
    if (reader.parser->is_done() || cap == 0) return size_t{0};
    if (expect_continue) {
      expect_continue = false;
      http::response<http::empty_body> cont{http::status::continue_, 11};
      WorkerStream stream{*this, Clock::now() + to.write};
      error_code ignored;
      http::write(stream, cont, ignored);
    }
    if (!body_started) {
      body_started = Clock::now();
      // A body beyond what the buffer holds is read in large pieces. A small one, most often
      // in the buffer with its head, takes no larger buffer, which freeing would hand back
      // to the system at once.
      const auto left = reader.parser->content_length_remaining();
      if (!left || *left > reader.buffer.capacity()) reader.buffer.reserve(kBodyReadSize);
    }
    for (;;) {
      reader.parser->get().body().data = buf;
      reader.parser->get().body().size = cap;
      reader.parser->get().body().more = true;
      const BodyReadDeadline deadline = BodyReadDeadlineAt(to, *body_started, body_bytes, Clock::now());
      WorkerStream stream{*this, deadline.at()};
      error_code e;
      try {
        http::read_some(stream, reader.buffer, *reader.parser, e);
      } catch (const std::length_error&) {
        e = http::error::header_limit;  // a trailer field beyond what a field holds
      }
      size_t n = cap - reader.parser->get().body().size;
      body_bytes += n;
      if (e && e != http::error::need_buffer) {
        too_slow = e == beast::error::timeout && deadline.TooSlowAt(Clock::now()) && !listener.closing;
        body_error = Error::New(too_slow                                 ? "http: request body too slow"
                                : e == beast::error::timeout             ? "i/o timeout"
                                : e == http::error::header_limit         ? "http: request trailer too large"
                                : (e == net::error::eof || e == http::error::partial_message)
                                    ? "unexpected EOF"
                                    : ErrorText(e));
        if (n == 0) return body_error;
        return n;
      }
      if (n > 0 || reader.parser->is_done()) return n;
    }
  };

  router::ResponseRecorder recorder;
  listener.handler(recorder, req);
  if (too_slow) {
    // The client holds a connection it does not use: it is told, and the connection ends.
    reply = PlainReply(408, "408 Request Timeout");
    return false;
  }
  const router::Response* made = &recorder.response();
  router::Response refused;
  if (const std::string* name = UnsafeHeader(made->headers)) {
    logging::Error("{server} http: the reply to %s %s has a line break or NUL in its header %s; "
                  "500 sent instead",
                  req.method, LogText(req.path), LogText(*name));
    refused = RefusedReply();
    made = &refused;
  }
  int status = made->status == 0 ? 200 : made->status;
  reply = {static_cast<http::status>(status), head.version()};
  for (const auto& [name, value] : made->headers.fields()) reply.insert(name, value);
  if (!reply.count(http::field::date)) reply.set(http::field::date, HttpDate());
  if (BodyAllowed(status)) {
    reply.content_length(made->body.size());
    if (req.method != "HEAD") reply.body() = made->body;
  }
  // A body the handler left unread would be taken for the next request: close instead.
  return reader.parser->is_done() && !body_error;
}

void Connection::MakeReply() { DecideAfterExchange(Respond()); }

void Connection::DecideAfterExchange(bool exchange_whole) {
  const bool keep = exchange_whole && reader.parser->get().keep_alive() && !reader.close_after && !listener.closing;
  after_exchange = keep ? AfterExchange::kKeep : AfterExchange::kClose;
  reply.keep_alive(keep);
  if (keep) reply.set(http::field::keep_alive, KeepAliveText(listener.options.timeouts.idle));
}

}  // namespace verolin::server
