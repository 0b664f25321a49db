#pragma once
// One HTTPS exchange with the cloud over libcurl. The peer's certificate and host name are always
// verified; VEROLIN_CA_FILE, when set, names the only CA bundle trusted (instead of the system's).
// Only https URLs are accepted, redirects are never followed and proxies from the environment are
// not used. Safe to call from several threads at once (one curl handle per call).

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"

namespace verolin::tolvena {

struct HttpTimeouts {
  std::chrono::milliseconds connect{10'000};
  // The whole exchange, connecting included.
  std::chrono::milliseconds request{20'000};
};

struct HttpRequest {
  std::string method;  // "GET" or "POST" (an empty POST sends Content-Length: 0)
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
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

// Sends the request and reads the whole reply. Error texts never contain the URL (its query may
// hold the partner key). A header value holding CR, LF or NUL is refused before anything is sent.
HttpExchange SendHttps(const HttpRequest& request, const HttpTimeouts& timeouts);

// True when the text may stand in a header line (no CR, LF or NUL).
bool IsHeaderSafe(const std::string& value);

}  // namespace verolin::tolvena
