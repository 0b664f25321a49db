#include "service/router/router.h"

#include <algorithm>
#include <map>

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
// ('a' literal, 'b' parameter, 'c' rest), so that comparing shapes ranks the more static route first.
bool Match(const std::vector<Token>& tokens, std::string_view path, std::string& shape,
           std::vector<std::pair<std::string, std::string>>& params) {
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
        params.emplace_back(tok.text, std::string(path.substr(pos, end - pos)));
        shape.append(end - pos, 'b');
        pos = end;
        break;
      }
      case Token::Kind::kRest:
        params.emplace_back("*", std::string(path.substr(pos)));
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

}  // namespace

struct Router::Route_ {
  std::string pattern;
  std::vector<Token> tokens;
  std::map<std::string, Handler, std::less<>> handlers;  // by method; empty for a mount
  std::shared_ptr<Router> sub;                           // set for a mount
  std::string mount_prefix;
};

Error Router::Use(Middleware middleware) {
  if (!routes_.empty()) return Error::New("chi: all middlewares must be defined before routes on a mux");
  middlewares_.push_back(std::move(middleware));
  return {};
}

void Router::Method(std::string_view method, std::string pattern, Handler handler) {
  for (auto& route : routes_) {
    if (!route->sub && route->pattern == pattern) {
      route->handlers[std::string(method)] = std::move(handler);
      return;
    }
  }
  auto route = std::make_shared<Route_>();
  route->tokens = ParsePattern(pattern);
  route->pattern = std::move(pattern);
  route->handlers[std::string(method)] = std::move(handler);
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

void Router::ServeHTTP(ResponseWriter& w, Request& r) const {
  Serve(w, r, r.path, "", Inherited{nullptr, nullptr});
}

void Router::Serve(ResponseWriter& w, Request& r, std::string path, std::string pattern_prefix,
                   Inherited inherited) const {
  Handler h = [this, path = std::move(path), pattern_prefix = std::move(pattern_prefix), inherited](
                  ResponseWriter& w, Request& r) { Dispatch(w, r, path, pattern_prefix, inherited); };
  for (auto it = middlewares_.rbegin(); it != middlewares_.rend(); ++it) h = (*it)(std::move(h));
  h(w, r);
}

void Router::Dispatch(ResponseWriter& w, Request& r, std::string_view path, const std::string& pattern_prefix,
                      Inherited inherited) const {
  Inherited mine{not_found_ ? &not_found_ : inherited.not_found,
                 not_allowed_ ? &not_allowed_ : inherited.not_allowed};
  auto not_found = [&] { mine.not_found ? (*mine.not_found)(w, r) : DefaultNotFound(w, r); };
  auto not_allowed = [&] { mine.not_allowed ? (*mine.not_allowed)(w, r) : DefaultNotAllowed(w, r); };
  if (!IsKnownMethod(r.method)) return not_allowed();

  struct Candidate {
    const Route_* route;
    std::string shape;
    std::vector<std::pair<std::string, std::string>> params;
  };
  std::vector<Candidate> candidates;
  for (const auto& route : routes_) {
    Candidate c{route.get(), {}, {}};
    if (Match(route->tokens, path, c.shape, c.params)) candidates.push_back(std::move(c));
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.shape < b.shape; });

  for (auto& c : candidates) {
    if (c.route->sub) {
      std::string rest(path.substr(std::min(path.size(), c.route->mount_prefix.size())));
      if (rest.empty()) rest = "/";
      c.route->sub->Serve(w, r, std::move(rest), pattern_prefix + c.route->mount_prefix, mine);
      return;
    }
    auto h = c.route->handlers.find(r.method);
    if (h == c.route->handlers.end()) continue;
    for (auto& p : c.params) r.params.push_back(std::move(p));
    r.route_pattern = pattern_prefix + c.route->pattern;
    h->second(w, r);
    return;
  }
  if (!candidates.empty()) return not_allowed();
  not_found();
}

}  // namespace verolin::router
