#pragma once
// The add-ins' HTTP/1.1 client for plain HTTP to the driver service. One exchange per call,
// on a connection of its own that is closed before the call returns.

#include <chrono>
#include <string>
#include <string_view>

namespace driver {

// Every wait for the service (connect, each send, each read) is bounded by this.
inline constexpr std::chrono::milliseconds kServiceWait{90000};

// Largest reply body accepted; a longer one fails the exchange.
inline constexpr size_t kMaxReplyBody = 8 * 1024 * 1024;

// What came of one exchange.
struct HttpOutcome {
  int status = 0;              // HTTP status; 0 when no reply head arrived
  bool body_complete = false;  // the whole body arrived (by length, chunked or until close)
  std::string body;            // the body as far as it arrived
  std::string error;           // why the exchange failed; empty when the body is complete
};

// True when `host` is a host name (letters, digits, hyphens and dots, labels of 1 to 63
// characters), an IPv4 literal or an IPv6 literal in brackets.
bool IsValidHost(std::string_view host);

// True when `port` is a decimal number from 1 to 65535 without sign or blanks.
bool IsValidPort(std::string_view port);

class HttpClient {
 public:
  // `wait` bounds every single wait of an exchange; tests use a short one.
  explicit HttpClient(std::chrono::milliseconds wait = kServiceWait) : wait_(wait) {}

  // Sends `method` ("GET", "POST") for `target` (a path beginning with "/") to host:port
  // with the headers "Charset: utf-8", "Content-Type: application/json" and
  // "Accept: application/json" and `body` as content, and reads the reply.
  // REQUIRES: IsValidHost(host) and IsValidPort(port).
  // Never throws; every failure is described in the outcome.
  HttpOutcome Exchange(std::string_view host, std::string_view port, std::string_view method,
                       std::string_view target, std::string_view body) const;

 private:
  std::chrono::milliseconds wait_;
};

}  // namespace driver
