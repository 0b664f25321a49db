/*
 * Runs requests through a root router set up like the service's, with JSON handlers for unknown
 * paths and wrong methods, the web routes and one REST route. It checks interface files and
 * listings, plain-text 404s from the file server, JSON 405s for other methods, the document
 * viewer, the anti-framing headers on every web reply, JSON kept for REST paths, and a file server
 * under a prefix.
 */
#include "service/web/web_routes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "service/router/envelope.h"
#include "service/web/api_doc.h"

namespace verolin::web {
namespace {

router::Response Serve(const router::Router& root, std::string method, std::string target) {
  router::Request r;
  r.method = std::move(method);
  r.target = target;
  // Splits the target at its first "?" into path and raw query; without one, substr(0, npos) keeps
  // the whole target as the path.
  size_t q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) r.raw_query = target.substr(q + 1);
  router::ResponseRecorder w;
  root.ServeHTTP(w, r);
  return w.response();
}

// The root router as the service sets it up: JSON not-found and not-allowed replies, the web
// routes, a REST route under the base path.
class WebRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterServiceApiDoc();
    root_.NotFound(router::HandlerNotFound);
    root_.MethodNotAllowed(router::HandlerMethodNotAllowed);
    LoadWebRoutes(root_);
    root_.Route("/api/v1", [](router::Router& api) {
      api.Get("/version", [](router::ResponseWriter& w, router::Request&) { router::ResponseSuccess(w, ""); });
    });
  }
  void TearDown() override { UnregisterAllDocs(); }
  router::Router root_;
};

TEST_F(WebRoutes, InterfaceFiles) {
  router::Response index = Serve(root_, "GET", "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(index.body.view().find("<div id=\"app\"></div>"), std::string::npos);

  router::Response moved = Serve(root_, "GET", "/index.html");
  EXPECT_EQ(moved.status, 301);
  EXPECT_EQ(moved.headers.Get("Location"), "/");

  router::Response scripts = Serve(root_, "GET", "/js/");
  EXPECT_EQ(scripts.status, 200);
  EXPECT_NE(scripts.body.view().find("<pre>\n<a href=\""), std::string::npos);
  EXPECT_NE(scripts.body.view().find(".js</a>"), std::string::npos);

  router::Response css = Serve(root_, "GET", "/css/");
  ASSERT_EQ(css.status, 200);
  size_t href = css.body.view().find("<a href=\"");
  ASSERT_NE(href, std::string::npos);
  // href + 9 skips the nine characters of <a href=" to take the first listed name up to its
  // closing quote.
  std::string first(css.body.view().substr(href + 9, css.body.view().find('"', href + 9) - href - 9));
  EXPECT_EQ(Serve(root_, "GET", "/css/" + first).headers.Get("Content-Type"), "text/css; charset=utf-8");
}

TEST_F(WebRoutes, MissingFilesArePlainText) {
  // These GET misses fall to the file server at "/", so they get its plain text rather than the
  // JSON not-found reply; "/doc" without a slash is outside the viewer's route.
  for (const char* target : {"/nothing", "/nothing?x=1", "/doc", "/js/none.js"}) {
    router::Response reply = Serve(root_, "GET", target);
    EXPECT_EQ(reply.status, 404) << target;
    EXPECT_EQ(reply.body, "404 page not found\n") << target;
    EXPECT_EQ(reply.headers.Get("Content-Type"), "text/plain; charset=utf-8") << target;
  }
}

TEST_F(WebRoutes, OtherMethodsGetTheJson405) {
  struct Case {
    const char* method;
    const char* target;
  } cases[] = {{"POST", "/"}, {"HEAD", "/"}, {"PUT", "/js/"}, {"POST", "/doc/doc.json"}, {"DELETE", "/doc/"}};
  for (const Case& c : cases) {
    router::Response reply = Serve(root_, c.method, c.target);
    EXPECT_EQ(reply.status, 405) << c.method << " " << c.target;
    EXPECT_EQ(reply.headers.Get("Content-Type"), "application/json");
    auto body = nlohmann::json::parse(reply.body.view());
    EXPECT_EQ(body, nlohmann::json::parse(std::string(R"({"status":false,"code":405,"message":"Method Not Allowed",)") +
                                          R"("error":"not allowed method )" + c.method + " at URI " + c.target + "\"}"));
  }
}

TEST_F(WebRoutes, DocumentViewer) {
  router::Response moved = Serve(root_, "GET", "/doc/");
  EXPECT_EQ(moved.status, 301);
  EXPECT_EQ(moved.headers.Get("Location"), "/doc/index.html");

  EXPECT_EQ(Serve(root_, "GET", "/doc/index.html").headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(Serve(root_, "GET", "/doc/swagger-ui-bundle.js").headers.Get("Content-Type"), "application/javascript");

  router::Response doc = Serve(root_, "GET", "/doc/doc.json");
  EXPECT_EQ(doc.status, 200);
  EXPECT_EQ(doc.headers.Get("Content-Type"), "application/json; charset=utf-8");
  auto json = nlohmann::json::parse(doc.body.view());
  EXPECT_EQ(json["host"], "127.0.0.1:8900");
  EXPECT_EQ(json["basePath"], "/api/v1");

  UnregisterAllDocs();
  // With the document gone, the same route answers 500.
  EXPECT_EQ(Serve(root_, "GET", "/doc/doc.json").status, 500);
}

// A page that frames the interface could make a click close the shift: every reply of the
// interface and the document forbids framing, redirects and missing files included.
TEST_F(WebRoutes, NothingMayBeFramed) {
  // Covers both route groups and every reply kind here, 200, 301 and 404 alike.
  for (const char* target : {"/", "/index.html", "/js/", "/nothing", "/doc", "/doc/", "/doc/index.html",
                             "/doc/doc.json", "/doc/swagger-ui-bundle.js", "/doc/none.js"}) {
    router::Response reply = Serve(root_, "GET", target);
    EXPECT_EQ(reply.headers.Get("X-Frame-Options"), "DENY") << target << " " << reply.status;
    EXPECT_EQ(reply.headers.Get("Content-Security-Policy"), "frame-ancestors 'none'") << target;
  }
}

TEST_F(WebRoutes, RestRoutesStayJson) {
  EXPECT_EQ(Serve(root_, "GET", "/api/v1/version").status, 200);
  // A miss under /api/v1 keeps the JSON not-found reply, with the query in its URI, rather than
  // the file server's plain text.
  router::Response missing = Serve(root_, "GET", "/api/v1/nothing?x=1");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(nlohmann::json::parse(missing.body.view())["error"], "not found method GET at URI /api/v1/nothing?x=1");
}

const EmbeddedFile kFiles[] = {{"a.txt", "A"}, {"sub/b.txt", "B"}};

// Under /static the prefix is stripped before lookup and put back in front of each redirect, and
// the bare prefix has its own redirect route that keeps the query.
TEST(FileServerPrefix, ServesBelowThePrefixAndRedirectsToIt) {
  FileTree tree(kFiles);
  router::Router root;
  ASSERT_TRUE(FileServer(root, "/static", tree).ok());
  router::Response moved = Serve(root, "GET", "/static?v=2");
  EXPECT_EQ(moved.status, 301);
  EXPECT_EQ(moved.headers.Get("Location"), "/static/?v=2");
  EXPECT_EQ(Serve(root, "GET", "/static/sub/b.txt").body, "B");
  EXPECT_EQ(Serve(root, "GET", "/static/sub").headers.Get("Location"), "/static/sub/");
  // The cleaned target is empty, so the location is the mount followed by a slash.
  EXPECT_EQ(Serve(root, "GET", "/static/index.html").headers.Get("Location"), "/static/");
  EXPECT_NE(Serve(root, "GET", "/static/").body.view().find("<a href=\"a.txt\">a.txt</a>"), std::string::npos);
}

TEST(FileServerPrefix, RefusesParameters) {
  FileTree tree(kFiles);
  router::Router root;
  // A brace or a star anywhere refuses the mount, a trailing star included.
  for (const char* path : {"/a/{x}", "/a/*", "/{b}/"}) {
    Error err = FileServer(root, path, tree);
    ASSERT_FALSE(err.ok()) << path;
    EXPECT_EQ(err.message(), "FileServer does not permit any URL parameters.");
  }
}

}  // namespace
}  // namespace verolin::web
