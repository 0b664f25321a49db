/*
 * Tests Router from outside, through ServeHTTP and NeverWaits. They cover matching of literal,
 * parameter and rest patterns, mounted sub-routers and the full pattern they report, inherited
 * not-found and not-allowed handlers, middleware order, ranking among routes, and serving from
 * several threads. Each case serves one request and compares the status and the body that Named
 * writes.
 */
#include "service/router/router.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace verolin::router {
namespace {

// Builds a request with only method, path and target, no headers or body, and returns what the
// recorder caught.
Response Serve(const Router& router, std::string method, std::string path) {
  Request r;
  r.method = std::move(method);
  r.path = path;
  r.target = path;
  ResponseRecorder w;
  router.ServeHTTP(w, r);
  return w.response();
}

// Replies with the handler's name, the matched pattern and the parameters.
Handler Named(std::string name) {
  // route_pattern is the mount prefixes joined with the route's own pattern, e.g. "/api/v1" +
  // "/shift" + "/report/{repType}"; parameters follow in match order, with "*" naming the rest.
  return [name](ResponseWriter& w, Request& r) {
    std::string text = name + " " + r.route_pattern;
    for (const auto& [k, v] : r.params) text += " " + k + "=" + v;
    w.Write(text);
  };
}

// The route layout of the service: web files at "/*", the document at "/doc/*", the REST routes
// in sub-routers under the base path.
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.NotFound([](ResponseWriter& w, Request&) {
      w.WriteHeader(404);
      w.Write("json404");
    });
    root_.MethodNotAllowed([](ResponseWriter& w, Request&) {
      w.WriteHeader(405);
      w.Write("json405");
    });
    root_.Get("/doc/*", Named("doc"));
    root_.Get("/*", Named("files"));
    root_.Route("/api/v1", [](Router& api) {
      api.Get("/version", Named("version"), Waits::kNever);
      api.Route("/shift", [](Router& shift) {
        shift.Get("/open", Named("open"));
        shift.Get("/report/{repType}", Named("report"), Waits::kNever);
      });
      api.Route("/settings", [](Router& settings) {
        settings.Get("/", Named("get-settings"));
        settings.Post("/", Named("set-settings"));
        settings.Get("/printer/on", Named("on"));
        // A sub-router mounted at "/printer" next to the "/printer/on" route: a GET to "/printer"
        // reaches the mount, whose only route takes POST, so it is 405.
        settings.Route("/printer", [](Router& printer) { printer.Post("/", Named("set-printer")); });
      });
    });
  }
  Router root_;
};

TEST_F(RouterTest, MatchesRoutesMountsAndParameters) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {"GET", "/api/v1/version", 200, "version /api/v1/version"},
      {"GET", "/api/v1/shift/open", 200, "open /api/v1/shift/open"},
      {"GET", "/api/v1/shift/report/x", 200, "report /api/v1/shift/report/{repType} repType=x"},
      {"GET", "/api/v1/shift/report/", 200, "report /api/v1/shift/report/{repType} repType="},
      {"GET", "/api/v1/settings", 200, "get-settings /api/v1/settings/"},
      {"GET", "/api/v1/settings/", 200, "get-settings /api/v1/settings/"},
      {"POST", "/api/v1/settings", 200, "set-settings /api/v1/settings/"},
      {"GET", "/api/v1/settings/printer/on", 200, "on /api/v1/settings/printer/on"},
      {"POST", "/api/v1/settings/printer", 200, "set-printer /api/v1/settings/printer/"},
      {"POST", "/api/v1/settings/printer/", 200, "set-printer /api/v1/settings/printer/"},
      {"GET", "/doc/", 200, "doc /doc/* *="},
      {"GET", "/doc/index.html", 200, "doc /doc/* *=index.html"},
      {"GET", "/doc", 200, "files /* *=doc"},
      {"GET", "/", 200, "files /* *="},
      {"GET", "/js/app.js", 200, "files /* *=js/app.js"},
      // Not found and not allowed, inherited by every sub-router.
      {"GET", "/api/v1/nothing", 404, "json404"},
      {"GET", "/api/v1", 404, "json404"},
      {"GET", "/api/v1/version/", 404, "json404"},
      {"GET", "/api/v1/shift", 404, "json404"},
      {"GET", "/api/v1/shift/report/x/y", 404, "json404"},
      {"POST", "/api/v1/version", 405, "json405"},
      {"OPTIONS", "/api/v1/version", 405, "json405"},
      {"HEAD", "/api/v1/version", 405, "json405"},
      {"GET", "/api/v1/settings/printer", 405, "json405"},
      {"POST", "/", 405, "json405"},
      {"PUT", "/doc/x", 405, "json405"},
      {"BREW", "/api/v1/version", 405, "json405"},
  };
  for (const auto& c : cases) {
    Response res = Serve(root_, c.method, c.path);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(res.body, c.body) << c.method << " " << c.path;
  }
}

// Only a request that routing takes to a route added as never waiting is told to never wait.
TEST_F(RouterTest, TellsTheRoutesThatNeverWait) {
  struct Case {
    const char* method;
    const char* path;
    bool never_waits;
  } cases[] = {
      {"GET", "/api/v1/version", true},
      {"GET", "/api/v1/shift/report/x", true},
      {"GET", "/api/v1/shift/open", false},
      {"GET", "/api/v1/settings", false},
      {"GET", "/js/app.js", false},
      {"POST", "/api/v1/version", false},  // not allowed
      {"HEAD", "/api/v1/version", false},
      {"BREW", "/api/v1/version", false},
      {"GET", "/api/v1/version/", false},  // not found
      {"GET", "/api/v1/shift/report/x/y", false},
  };
  // NeverWaits follows the same routing down the mounts, so POST and HEAD to a never-waiting GET
  // route, unknown methods and unmatched paths all give false.
  for (const auto& c : cases) EXPECT_EQ(root_.NeverWaits(c.method, c.path), c.never_waits) << c.method << " " << c.path;
}

TEST(Router, DefaultsWithoutHandlersAndOwnHandlersWin) {
  Router root;
  root.Get("/a", Named("a"));
  // Without handlers of its own the router uses its built-in 404 text and a bare 405.
  Response nf = Serve(root, "GET", "/b");
  EXPECT_EQ(nf.status, 404);
  EXPECT_EQ(nf.body, "404 page not found\n");
  EXPECT_EQ(Serve(root, "POST", "/a").status, 405);

  Router parent;
  parent.NotFound([](ResponseWriter& w, Request&) { w.Write("parent"); });
  auto sub = std::make_shared<Router>();
  sub->NotFound([](ResponseWriter& w, Request&) { w.Write("sub"); });
  parent.Mount("/s", sub);
  // The sub-router's own handler wins inside the mount; the parent's still serves paths outside
  // it.
  EXPECT_EQ(Serve(parent, "GET", "/s/x").body, "sub");
  EXPECT_EQ(Serve(parent, "GET", "/x").body, "parent");
}

TEST(Router, MiddlewareRunsInOrderAndOnlyBeforeRoutes) {
  Router root;
  std::string trace;
  auto mark = [&trace](std::string name) -> Middleware {
    return [&trace, name](Handler next) -> Handler {
      return [&trace, name, next](ResponseWriter& w, Request& r) {
        trace += name;
        next(w, r);
      };
    };
  };
  ASSERT_FALSE(root.Use(mark("1")));
  ASSERT_FALSE(root.Use(mark("2")));
  root.Route("/s", [&](Router& s) {
    ASSERT_FALSE(s.Use(mark("s")));
    s.Get("/x", [&trace](ResponseWriter&, Request&) { trace += "h"; });
  });
  // Use fails once a route exists, and the returned Error reads as true; "late" never appears in
  // the trace.
  EXPECT_TRUE(root.Use(mark("late")));
  Serve(root, "GET", "/s/x");
  // Root middleware in the order added, then the sub-router's, then the handler.
  EXPECT_EQ(trace, "12sh");
  trace.clear();
  Serve(root, "GET", "/nothing");  // middleware runs for unknown paths too
  // An unmatched path still runs the root chain, but never reaches the sub-router's.
  EXPECT_EQ(trace, "12");
}

// The most static of the routes that take the method serves; among equals the first added.
TEST(Router, RanksOnlyRoutesThatTakeTheMethod) {
  Router root;
  root.Post("/x/new", Named("new"));
  root.Get("/x/{id}", Named("id"));
  root.Get("/x/{other}", Named("other"));
  root.Get("/x/*", Named("rest"));
  struct Case {
    const char* method;
    const char* path;
    const char* body;
  } cases[] = {
      {"POST", "/x/new", "new /x/new"},
      {"GET", "/x/new", "id /x/{id} id=new"},
      {"GET", "/x/7", "id /x/{id} id=7"},
      {"GET", "/x/7/8", "rest /x/* *=7/8"},
  };
  // The POST-only "/x/new" is skipped for GET rather than making it 405, so "{id}" serves; it
  // ranks over "{other}" by being added first, and either parameter ranks over "*". Only "*" can
  // take "7/8".
  for (const auto& c : cases) EXPECT_EQ(Serve(root, c.method, c.path).body, c.body) << c.method << " " << c.path;
  // PUT matches the paths of all four routes, but none of them takes it.
  EXPECT_EQ(Serve(root, "PUT", "/x/new").status, 405);
}

// Routing goes by the path the request came with, whatever a middleware makes of r.path.
TEST(Router, RoutesByThePathAsItCame) {
  Router root;
  ASSERT_FALSE(root.Use([](Handler next) -> Handler {
    return [next](ResponseWriter& w, Request& r) {
      // Routing uses the copy of the path ServeHTTP takes before the chain runs, so the request
      // still reaches "/s/x".
      r.path = "/elsewhere/and/a/good/deal/longer/than/before";
      next(w, r);
    };
  }));
  root.Route("/s", [](Router& s) { s.Get("/x", Named("x")); });
  EXPECT_EQ(Serve(root, "GET", "/s/x").body, "x /s/x");
}

TEST_F(RouterTest, ServesFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<std::string> bodies(4);
  for (size_t t = 0; t < bodies.size(); ++t) {
    // Each thread uses distinct ids, so a reply carrying another request's parameters shows in the
    // body; each thread writes only its own slot of bodies.
    threads.emplace_back([this, t, &bodies] {
      for (int i = 0; i < 50; ++i) {
        std::string id = std::to_string(t) + "-" + std::to_string(i);
        Response res = Serve(root_, "GET", "/api/v1/shift/report/" + id);
        if (res.body != "report /api/v1/shift/report/{repType} repType=" + id) bodies[t] = std::string(res.body.view());
      }
    });
  }
  for (auto& t : threads) t.join();
  // An empty slot means every reply of that thread matched.
  for (const auto& body : bodies) EXPECT_EQ(body, "");
}

}  // namespace
}  // namespace verolin::router
