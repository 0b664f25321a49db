#pragma once
// HTTPS exchanges with the cloud over libcurl, keeping the connection between calls. The peer's
// certificate and host name are verified on every new connection (no TLS session is resumed);
// VEROLIN_CA_FILE, when set, names the only CA bundle trusted (instead of the system's). Only
// https URLs are accepted, redirects are never followed and proxies from the environment are not
// used.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"

namespace verolin::tolvena {

struct HttpTimeouts {
  std::chrono::milliseconds connect{10'000};
  // The whole exchange, connecting and a resend included.
  std::chrono::milliseconds request{20'000};
  // A kept connection idle longer than this is not used again: a cloud or a router on the way
  // may have forgotten it without telling.
  std::chrono::seconds idle{30};
};

struct HttpRequest {
  std::string method;  // "GET" or "POST" (an empty POST sends Content-Length: 0)
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The cloud takes the request twice without harm (a GET, a login, a registration with its
  // fixed X-Request-ID). Only such a request goes over a kept connection, and it is sent once
  // more, on a new connection, when the kept one turns out closed before any reply byte came.
  // Any other request goes out once, on a new connection, which no idle time can have broken.
  bool resendable = false;
};

struct HttpExchange {
  // The reply's status; 0 when no reply head came.
  int status = 0;
  std::string body;
  // Nil on success. When failed with status 0 nothing came back; with a status the head came
  // but the body could not be read whole.
  Error error;
};

// Largest reply body accepted; a longer one fails the read.
inline constexpr size_t kMaxReplyBody = 16 << 20;

// One kept connection (at most one at a time). Not safe for concurrent use: the caller runs its
// calls one at a time.
class HttpsConnection {
 public:
  // `keep` false: every call on a new connection.
  explicit HttpsConnection(bool keep = true);
  ~HttpsConnection();
  HttpsConnection(const HttpsConnection&) = delete;
  HttpsConnection& operator=(const HttpsConnection&) = delete;

  // Sends the request and reads the whole reply. The kept connection is used while the CA
  // bundle (its content included) is the same as when it was made; otherwise it is closed
  // first. Error texts never contain the URL (its query may hold the partner key). A header
  // value holding CR, LF or NUL is refused before anything is sent.
  HttpExchange Send(const HttpRequest& request, const HttpTimeouts& timeouts);
  // Closes the kept connection; the next call makes a new one.
  void Close();

 private:
  struct Handle;
  bool keep_;
  std::unique_ptr<Handle> handle_;
};

// Has OpenSSL keep its shared state until the process is gone rather than free it at exit: the
// service's detached threads (the workers) may still be ending then, and each
// frees its own part of that state as it ends, which freeing the whole at the same time corrupts
// the heap. Call first thing in main, before anything uses OpenSSL.
void KeepTlsStateUntilExit();

}  // namespace verolin::tolvena
