/*
 * Builds the REST front's middlewares, each a function that wraps a Handler in another Handler.
 * NewRouter installs the CORS, real-IP, body-limit and compression wrappers on a fresh Router, in
 * that order. Every wrapper shares the same Request and ResponseWriter and calls next unless it
 * answers itself. routerHost may answer 403 and stop. routerEntitySize replaces r.body with a
 * limited reader. Logger hands next a CountingWriter and logs after next returns. Settings are
 * captured by value in each closure.
 */
#include "service/router/middleware.h"

#include <chrono>
#include <limits>

#include "common/gofmt.h"
#include "common/log_text.h"
#include "common/utf8.h"
#include "logging/applog.h"
#include "service/router/envelope.h"

namespace verolin::router {
namespace {

// Forwards to another writer while noting the status and the body bytes.
class CountingWriter : public ResponseWriter {
 public:
  explicit CountingWriter(ResponseWriter& inner) : inner_(inner) {}
  Headers& Header() override { return inner_.Header(); }
  void WriteHeader(int status) override {
    // Only the first status counts, as in the recorder.
    if (status_ == 0) status_ = status;
    inner_.WriteHeader(status);
  }
  void Write(std::string_view data) override {
    Count(data);
    inner_.Write(data);
  }
  void WriteLasting(std::string_view bytes) override {
    Count(bytes);
    inner_.WriteLasting(bytes);
  }
  int status() const { return status_; }
  size_t bytes() const { return bytes_; }

 private:
  void Count(std::string_view data) {
    // A body written without WriteHeader implies 200, matching the writer rule.
    if (status_ == 0) status_ = 200;
    bytes_ += data.size();
  }

  ResponseWriter& inner_;
  int status_ = 0;
  size_t bytes_ = 0;
};

}  // namespace

Middleware routerHost(ServedNames served) {
  return [served = std::move(served)](Handler next) -> Handler {
    return [served, next = std::move(next)](ResponseWriter& w, Request& r) {
      std::string host = r.headers.Get("Host");
      // Without a Host header the request passes through.
      if (!host.empty()) {
        std::optional<HostPort> parts = SplitHostPort(host);
        // An unparsable Host is refused like a foreign one.
        if (!parts || !served.Serves(parts->host)) {
          // The names go to the log only: a page on a rebound name can read the reply.
          std::string names = served.ComputerNamesText();
          logging::Warn("{http-access} request for another host refused: %s %s for host %s%s", LogText(r.method),
                        LogText(r.path), LogText(host), names.empty() ? "" : "; this computer's names are " + names);
          // ResponseForbidden is used so that a refused request leaves the last message as it is.
          ResponseForbidden(w, Sprintf("requests for the host %q are refused; this service answers to its IP "
                                       "addresses, localhost and this computer's names",
                                       ShortLiteral(host)));
          return;
        }
      }
      next(w, r);
    };
  };
}

Middleware routerCORS(Cors cors) {
  return [cors = std::move(cors)](Handler next) -> Handler {
    return [cors, next = std::move(next)](ResponseWriter& w, Request& r) {
      // Set replaces any earlier value. Setting before next puts the headers in place ahead of the
      // handler's status.
      w.Header().Set("Access-Control-Allow-Origin", cors.AllowedOrigin);
      w.Header().Set("Access-Control-Allow-Methods", cors.AllowedMethod);
      w.Header().Set("Access-Control-Allow-Headers", cors.AllowedHeader);
      next(w, r);
    };
  };
}

Middleware routerRealIP() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](ResponseWriter& w, Request& r) {
      if (std::string xff = r.headers.Get("X-Forwarded-For"); !xff.empty()) {
        size_t comma = xff.find(", ");
        r.remote_addr = comma == std::string::npos ? xff : xff.substr(0, comma);
      } else if (std::string xrip = r.headers.Get("X-Real-IP"); !xrip.empty()) {
        r.remote_addr = xrip;
      }
      next(w, r);
    };
  };
}

// Examples: 8 gives 9 × 1048576 = 9437184, and -1 gives 0.
int64_t BodyLimit(int64_t upload_limit_mib) {
  constexpr int64_t kMiB = 1024 * 1024;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (upload_limit_mib < 0) return 0;  // (-1 + 1) MiB and below
  // At or above 8796093022207, (x + 1) × kMiB would pass int64's maximum, so the maximum itself is
  // returned.
  if (upload_limit_mib >= kMax / kMiB) return kMax;
  return (upload_limit_mib + 1) * kMiB;
}

Middleware routerEntitySize(std::function<int64_t()> upload_limit) {
  return [upload_limit = std::move(upload_limit)](Handler next) -> Handler {
    return [upload_limit, next = std::move(next)](ResponseWriter& w, Request& r) {
      struct Limited {
        json::ReadFn inner;
        int64_t left;
        Error failed;
      };
      // The limit is read on every request. State sits behind a shared pointer, so every copy of
      // the new reader shares one count and one error.
      auto state = std::make_shared<Limited>(Limited{std::move(r.body), BodyLimit(upload_limit()), {}});
      r.body = [state](char* buf, size_t cap) -> Result<size_t> {
        // Once failed, every later read returns the same error.
        if (state->failed) return state->failed;
        if (cap == 0) return size_t{0};
        // Ask for one byte past the limit to learn whether the body goes beyond it.
        uint64_t room = static_cast<uint64_t>(state->left) + 1;
        if (cap > room) cap = static_cast<size_t>(room);
        Result<size_t> n = state->inner(buf, cap);
        if (!n.ok()) return n;
        if (static_cast<int64_t>(*n) <= state->left) {
          state->left -= static_cast<int64_t>(*n);
          return n;
        }
        // The bytes inside the limit go to the reader now and the error on its next read, so a
        // value that ends within the limit is still decoded on the streamed way.
        const auto inside = static_cast<size_t>(state->left);
        state->left = 0;
        state->failed = Error::New("http: request body too large");
        // With no room left, the error comes at once.
        if (inside > 0) return inside;
        return state->failed;
      };
      next(w, r);
    };
  };
}

std::string statusLabel(int status) {
  // The 1xx statuses are labelled OK too; 0 and negatives fall through to Unknown.
  if (status >= 100 && status < 300) return Sprintf("%d OK", status);
  if (status >= 300 && status < 400) return Sprintf("%d Redirect", status);
  if (status >= 400 && status < 500) return Sprintf("%d Client Error", status);
  if (status >= 500) return Sprintf("%d Server Error", status);
  return Sprintf("%d Unknown", status);
}

Middleware Logger() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](ResponseWriter& w, Request& r) {
      auto start = std::chrono::steady_clock::now();
      CountingWriter counting(w);
      next(counting, r);
      // The handler has already run, so only the log line is skipped.
      if (!logging::Enabled(logging::Level::kDebug)) return;  // spare the formatting of a dropped line
      auto elapsed = std::chrono::steady_clock::now() - start;
      logging::Debug("{ROUTER} \"%s %s %s\" from %s - %s %dB in %s", r.method, LogText(r.path), r.proto, LogText(r.remote_addr),
                    statusLabel(counting.status()), counting.bytes(),
                    FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)));
    };
  };
}

std::shared_ptr<Router> NewRouter(RouterSettings settings) {
  auto router = std::make_shared<Router>();
  // A fresh router has no routes, so Use cannot fail here.
  (void)router->Use(routerCORS(std::move(settings.cors)));
  (void)router->Use(routerRealIP());
  (void)router->Use(routerEntitySize(std::move(settings.upload_limit)));
  (void)router->Use(Compress());
  return router;
}

}  // namespace verolin::router
