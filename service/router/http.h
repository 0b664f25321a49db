#pragma once
// The service's own HTTP request and response types; the listener fills them, the router and the
// handlers see nothing of the HTTP library underneath.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/json_parse.h"
#include "service/router/body.h"

namespace verolin::router {

// Header fields with names compared without regard to letter case, in the order they were added.
class Headers {
 public:
  // The first value of `name`, or "" when it is absent.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value of `name` by `value`.
  void Set(std::string_view name, std::string value);
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);

  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// The usual spelling of a header name: "content-type" becomes "Content-Type".
std::string CanonicalHeaderKey(std::string_view name);

struct Request {
  std::string method;       // "GET"
  std::string target;       // exactly as the client sent it: path and query
  std::string path;         // the target's path, percent-decoded
  std::string raw_query;    // the text after "?", undecoded
  std::string proto = "HTTP/1.1";
  Headers headers;
  std::string remote_addr;  // "ip:port" of the peer, or the forwarded address
  // When the request's head began to come: what the caller's own wait is counted from.
  std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now();
  // Reads the body; returns 0 at its end. Never empty.
  json::ReadFn body = [](char*, std::size_t) -> Result<std::size_t> { return std::size_t{0}; };

  // Set by routing: the matched pattern ("/api/v1/shift/report/{repType}") and its parameters.
  std::string route_pattern;
  std::vector<std::pair<std::string, std::string>> params;

  // Reads the whole body (or fails with the body reader's error).
  Result<std::string> ReadBody() const { return json::ReadAll(body); }
};

// The value of the path parameter `name` ("repType" of "/report/{repType}"), or "".
std::string URLParam(const Request& r, std::string_view name);

// Where a handler writes its reply; behaves as Go's http.ResponseWriter: the first WriteHeader
// fixes the status and the headers, a Write without one implies 200, later header changes are not
// sent. Not safe across threads: one request, one thread.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual Headers& Header() = 0;
  virtual void WriteHeader(int status) = 0;
  virtual void Write(std::string_view data) = 0;
  // Writes bytes that stay as they are for the program's life (an embedded file): a writer may
  // keep a view of them in place of a copy.
  virtual void WriteLasting(std::string_view bytes) { Write(bytes); }
};

// A finished reply. status is 0 when the handler wrote nothing.
struct Response {
  int status = 0;
  Headers headers;
  Body body;
};

// A writer that keeps the reply in memory (the listener and the tests use it).
class ResponseRecorder : public ResponseWriter {
 public:
  Headers& Header() override;
  void WriteHeader(int status) override;
  void Write(std::string_view data) override;
  // Keeps a view of `bytes` when they are the whole body so far.
  void WriteLasting(std::string_view bytes) override;

  // The reply as written so far.
  const Response& response() const { return response_; }

 private:
  Headers headers_;
  Response response_;
  bool headers_sent_ = false;  // headers_ went into response_ and is no copy of them yet
};

using Handler = std::function<void(ResponseWriter&, Request&)>;
using Middleware = std::function<Handler(Handler next)>;

}  // namespace verolin::router
