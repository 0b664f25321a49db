#include "service/router/router.h"

#include <algorithm>
#include <map>
#include <utility>

namespace verolin::router {
namespace {

struct Token {
  enum class Kind { kLiteral, kParam, kRest };
  Kind kind;
  std::string text;  // the literal, or the parameter's name
};

std::vector<Token> ParsePattern(std::string_view pattern) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '{') {
      size_t end = pattern.find('}', i);
      if (end == std::string_view::npos) end = pattern.size();
      tokens.push_back({Token::Kind::kParam, std::string(pattern.substr(i + 1, end - i - 1))});
      i = end + 1;
    } else if (pattern[i] == '*') {
      tokens.push_back({Token::Kind::kRest, "*"});
      break;  // "*" takes the rest: nothing may follow it
    } else {
      size_t end = pattern.find_first_of("{*", i);
      if (end == std::string_view::npos) end = pattern.size();
      tokens.push_back({Token::Kind::kLiteral, std::string(pattern.substr(i, end - i))});
      i = end;
    }
  }
  return tokens;
}

// Matches `path` against the tokens. `shape` gets one letter per path byte telling what took it
// ('a' literal, 'b' parameter, 'c' rest), so that comparing shapes ranks the more static route
// first. The parameters go to `params` unless it is null.
bool Match(const std::vector<Token>& tokens, std::string_view path, std::string& shape,
           std::vector<std::pair<std::string, std::string>>* params) {
  size_t pos = 0;
  for (size_t t = 0; t < tokens.size(); ++t) {
    const Token& tok = tokens[t];
    switch (tok.kind) {
      case Token::Kind::kLiteral:
        if (path.substr(pos, tok.text.size()) != tok.text) return false;
        pos += tok.text.size();
        shape.append(tok.text.size(), 'a');
        break;
      case Token::Kind::kParam: {
        // A parameter ends at the next "/" or at the first byte of the literal after it.
        char stop = '/';
        if (t + 1 < tokens.size() && tokens[t + 1].kind == Token::Kind::kLiteral) stop = tokens[t + 1].text[0];
        size_t end = pos;
        while (end < path.size() && path[end] != stop && path[end] != '/') ++end;
        if (params) params->emplace_back(tok.text, std::string(path.substr(pos, end - pos)));
        shape.append(end - pos, 'b');
        pos = end;
        break;
      }
      case Token::Kind::kRest:
        if (params) params->emplace_back("*", std::string(path.substr(pos)));
        shape.append(path.size() - pos, 'c');
        pos = path.size();
        break;
    }
  }
  return pos == path.size();
}

bool IsKnownMethod(std::string_view m) {
  static constexpr std::string_view kMethods[] = {"CONNECT", "DELETE", "GET",  "HEAD", "OPTIONS",
                                                  "PATCH",   "POST",   "PUT", "TRACE"};
  return std::find(std::begin(kMethods), std::end(kMethods), m) != std::end(kMethods);
}

void DefaultNotFound(ResponseWriter& w, Request&) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(404);
  w.Write("404 page not found\n");
}

void DefaultNotAllowed(ResponseWriter& w, Request&) { w.WriteHeader(405); }

// The rest of a path below the prefix a router is mounted at: "/" for the prefix itself.
std::string_view BelowMount(std::string_view path, std::string_view prefix) {
  std::string_view rest = path.substr(std::min(path.size(), prefix.size()));
  return rest.empty() ? "/" : rest;
}

}  // namespace

struct Router::Route_ {
  struct Endpoint {
    Handler handler;
    Waits waits;
  };
  std::string pattern;
  std::vector<Token> tokens;
  std::map<std::string, Endpoint, std::less<>> handlers;  // by method; empty for a mount
  std::shared_ptr<Router> sub;                           // set for a mount
  std::string mount_prefix;
};

Error Router::Use(Middleware middleware) {
  if (!routes_.empty()) return Error::New("chi: all middlewares must be defined before routes on a mux");
  middlewares_.push_back(std::move(middleware));
  return {};
}

void Router::Method(std::string_view method, std::string pattern, Handler handler, Waits waits) {
  for (auto& route : routes_) {
    if (!route->sub && route->pattern == pattern) {
      route->handlers[std::string(method)] = {std::move(handler), waits};
      return;
    }
  }
  auto route = std::make_shared<Route_>();
  route->tokens = ParsePattern(pattern);
  route->pattern = std::move(pattern);
  route->handlers[std::string(method)] = {std::move(handler), waits};
  routes_.push_back(std::move(route));
}

void Router::Mount(std::string prefix, std::shared_ptr<Router> sub) {
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  for (std::string pattern : {prefix, prefix + "/", prefix + "/*"}) {
    if (pattern.empty()) continue;
    auto route = std::make_shared<Route_>();
    route->tokens = ParsePattern(pattern);
    route->pattern = std::move(pattern);
    route->sub = sub;
    route->mount_prefix = prefix;
    routes_.push_back(std::move(route));
  }
}

std::shared_ptr<Router> Router::Route(std::string prefix, const std::function<void(Router&)>& fill) {
  auto sub = std::make_shared<Router>();
  fill(*sub);
  Mount(std::move(prefix), sub);
  return sub;
}

void Router::NotFound(Handler handler) { not_found_ = std::move(handler); }
void Router::MethodNotAllowed(Handler handler) { not_allowed_ = std::move(handler); }

// One router's share of a request: the path it routes, where it is mounted, the handlers it
// inherits. The frames of nested routers link back to the root's.
struct Router::Frame {
  std::string_view path;
  std::string_view mount_prefix;  // "" at the root
  const Frame* parent;
  const Handler* not_found;
  const Handler* not_allowed;

  // The mount prefixes from the root down to this router, the start of a route's full pattern.
  void AppendPatternPrefix(std::string& out) const {
    if (parent) parent->AppendPatternPrefix(out);
    out += mount_prefix;
  }
};

thread_local const Router::Frame* Router::current_frame_ = nullptr;

void Router::ServeHTTP(ResponseWriter& w, Request& r) const {
  // Routing goes by the path as it came, whatever the middleware does to r.path.
  const std::string path = r.path;
  Serve(w, r, Frame{path, "", nullptr, nullptr, nullptr});
}

const Handler& Router::Chain() const {
  std::call_once(chain_made_, [this] {
    Handler h = [this](ResponseWriter& w, Request& r) { Dispatch(w, r, *current_frame_); };
    for (auto it = middlewares_.rbegin(); it != middlewares_.rend(); ++it) h = (*it)(std::move(h));
    chain_ = std::move(h);
  });
  return chain_;
}

void Router::Serve(ResponseWriter& w, Request& r, const Frame& frame) const {
  struct Enter {
    const Frame* outer;
    explicit Enter(const Frame& f) : outer(std::exchange(current_frame_, &f)) {}
    ~Enter() { current_frame_ = outer; }
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;
  } enter(frame);
  Chain()(w, r);
}

void Router::Dispatch(ResponseWriter& w, Request& r, const Frame& frame) const {
  const Handler* not_found = not_found_ ? &not_found_ : frame.not_found;
  const Handler* not_allowed = not_allowed_ ? &not_allowed_ : frame.not_allowed;
  auto reply_not_found = [&] { not_found ? (*not_found)(w, r) : DefaultNotFound(w, r); };
  auto reply_not_allowed = [&] { not_allowed ? (*not_allowed)(w, r) : DefaultNotAllowed(w, r); };
  if (!IsKnownMethod(r.method)) return reply_not_allowed();

  bool matched = false;
  const Route_* best = Best(r.method, frame.path, matched);
  if (best == nullptr) return matched ? reply_not_allowed() : reply_not_found();

  if (best->sub) {
    best->sub->Serve(w, r, Frame{BelowMount(frame.path, best->mount_prefix), best->mount_prefix, &frame, not_found, not_allowed});
    return;
  }
  std::string shape;
  Match(best->tokens, frame.path, shape, &r.params);  // again, now for its parameters
  r.route_pattern.clear();
  frame.AppendPatternPrefix(r.route_pattern);
  r.route_pattern += best->pattern;
  best->handlers.find(r.method)->second.handler(w, r);
}

const Router::Route_* Router::Best(std::string_view method, std::string_view path, bool& matched) const {
  const Route_* best = nullptr;
  std::string best_shape;
  std::string shape;
  for (const auto& route : routes_) {
    shape.clear();
    if (!Match(route->tokens, path, shape, nullptr)) continue;
    matched = true;
    if (!route->sub && !route->handlers.contains(method)) continue;
    if (best == nullptr || shape < best_shape) {
      best = route.get();
      best_shape.swap(shape);
    }
  }
  return best;
}

bool Router::NeverWaits(std::string_view method, std::string_view path) const {
  if (!IsKnownMethod(method)) return false;
  bool matched = false;
  const Route_* best = Best(method, path, matched);
  if (best == nullptr) return false;
  if (best->sub) return best->sub->NeverWaits(method, BelowMount(path, best->mount_prefix));
  return best->handlers.find(method)->second.waits == Waits::kNever;
}

}  // namespace verolin::router
