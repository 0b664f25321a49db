#pragma once
// An HTTP router with sub-routers, path parameters, method matching and a middleware chain.
//
// Patterns: literal text, "{name}" for one path segment (possibly empty), and a final "*" for the
// rest of the path. A static segment wins over a parameter, a parameter over "*". A router
// mounted at a prefix answers the prefix itself, the prefix with "/" and everything below it;
// other patterns match exactly (no trailing-slash slack). A path that matches no route goes to
// the not-found handler, one whose routes take other methods only to the not-allowed handler;
// sub-routers without their own handlers use their parent's.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "service/router/http.h"

namespace verolin::router {

// How a route's handler spends its time. kNever: it makes its reply from memory (no cloud, no
// printer, no file, no lock held across any of them), so the server may answer it on its event
// loop instead of handing it to a thread. kMay: anything else.
enum class Waits { kMay, kNever };

class Router {
 public:
  Router() = default;
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Appends a middleware (the first added runs first). Fails once a route or mount exists.
  Error Use(Middleware middleware);

  // Routes `method` requests whose path matches `pattern` (which begins with "/").
  void Method(std::string_view method, std::string pattern, Handler handler, Waits waits = Waits::kMay);
  void Get(std::string pattern, Handler handler, Waits waits = Waits::kMay) {
    Method("GET", std::move(pattern), std::move(handler), waits);
  }
  void Post(std::string pattern, Handler handler, Waits waits = Waits::kMay) {
    Method("POST", std::move(pattern), std::move(handler), waits);
  }

  // Serves `prefix`, `prefix` + "/" and everything below it with `sub` (which sees the rest of
  // the path, "/" for the prefix itself).
  void Mount(std::string prefix, std::shared_ptr<Router> sub);
  // Makes a sub-router, lets `fill` add its routes, and mounts it at `prefix`.
  std::shared_ptr<Router> Route(std::string prefix, const std::function<void(Router&)>& fill);

  void NotFound(Handler handler);
  void MethodNotAllowed(Handler handler);

  // Serves one request: middleware chain, then routing. Safe across threads once set up.
  // REQUIRES: routes, mounts, middleware and handlers are all added before the first call; a
  // middleware calls its next handler, if at all, on the thread that called it and before it
  // returns.
  void ServeHTTP(ResponseWriter& w, Request& r) const;

  // Whether ServeHTTP would serve `method` on `path` (percent-decoded) with a route added as
  // Waits::kNever; false for a path no route serves. The middleware must never wait either.
  bool NeverWaits(std::string_view method, std::string_view path) const;

 private:
  struct Route_;
  struct Frame;

  // Of the routes that match `path` and take `method` (a mount takes every one), the one whose
  // shape ranks first, the earliest added among equals; null when there is none. `matched`
  // tells whether any route matched the path.
  const Route_* Best(std::string_view method, std::string_view path, bool& matched) const;

  // Runs this router's middleware, then routes the part of the request path `frame` gives it.
  void Serve(ResponseWriter& w, Request& r, const Frame& frame) const;
  void Dispatch(ResponseWriter& w, Request& r, const Frame& frame) const;
  // The middleware wrapped around Dispatch, made on first use: the chain is the same for every
  // request, so no request pays for building it.
  const Handler& Chain() const;

  std::vector<Middleware> middlewares_;
  mutable std::once_flag chain_made_;
  mutable Handler chain_;
  // The frame of the router whose middleware runs on this thread; the end of its chain reads it.
  static thread_local const Frame* current_frame_;
  std::vector<std::shared_ptr<Route_>> routes_;
  Handler not_found_;
  Handler not_allowed_;
};

}  // namespace verolin::router
