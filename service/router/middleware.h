#pragma once
// The middleware of the REST front, in the order the router runs it: CORS headers, the client's
// address from forwarding headers, the live body limit, reply compression, the access log, the
// Host check.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/router/http.h"
#include "service/router/router.h"
#include "service/router/served_names.h"

namespace verolin::router {

struct Cors {
  std::string AllowedOrigin = "*";
  std::string AllowedMethod = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
  std::string AllowedHeader = "Origin, X-Requested-With, Content-Type, Accept, Authorization";
};

// Serves a request only when its Host names this service (`served`); any other Host gets the 403
// envelope (naming the Host cut as ShortLiteral cuts it) and one warn line. A request without Host (HTTP/1.0 allows that) is served. Installed
// before every route, so that no route, nor a not-found reply, serves a foreign name.
Middleware routerHost(ServedNames served);

// Sets the three Access-Control-Allow-* headers on every reply; answers nothing itself.
Middleware routerCORS(Cors cors);

// Replaces the remote address by X-Forwarded-For up to its first ", " (all of it when there is
// none), else by X-Real-IP, when the header is non-empty.
Middleware routerRealIP();

// (upload_limit_mib + 1) x 1,048,576 computed without overflow; a negative result is 0.
int64_t BodyLimit(int64_t upload_limit_mib);

// Limits the body to BodyLimit(upload_limit()) bytes, the setting read on every request; reading
// past it fails with "http: request body too large".
Middleware routerEntitySize(std::function<int64_t()> upload_limit);

// The content types whose replies are compressed.
const std::vector<std::string>& CompressibleTypes();

// Compresses replies of the given content types at `level` when Accept-Encoding allows: gzip
// preferred, deflate (zlib format) otherwise.
Middleware Compress(int level = 5, std::vector<std::string> types = CompressibleTypes());

// The access-log label of a status: "200 OK", "302 Redirect", "404 Client Error",
// "500 Server Error", "0 Unknown".
std::string statusLabel(int status);

// Writes one debug line per request: "{ROUTER} \"GET /path HTTP/1.1\" from addr - 200 OK 57B in 1.2ms"
// (bytes counted before compression; status 0 when the handler wrote nothing).
Middleware Logger();

// Settings copied when the router is built.
struct RouterSettings {
  Cors cors;
  std::function<int64_t()> upload_limit = [] { return int64_t{8}; };  // live UploadLimit
};

// The process router with its first four middlewares (CORS, real IP, body limit, compression).
std::shared_ptr<Router> NewRouter(RouterSettings settings);

}  // namespace verolin::router
