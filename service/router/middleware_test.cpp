/*
 * Tests the front of the service's router: the stack NewRouter builds, with the Logger and
 * host-check middleware in front of a sub-router of test routes at "/api/v1". Each fixture test
 * builds a fresh router whose upload limit is read from a field through a lambda. It then drives
 * the router through Serve, which fills a Request, gives it a body reader over a string and
 * returns what a ResponseRecorder caught. The tests check CORS headers, refusal of foreign Host
 * names, the client address from forwarding headers, the live body limit, compression, sharing of
 * lasting bytes and the access log lines.
 */
#include "service/router/middleware.h"


#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/inflate.h"
#include "testing/temp_dir.h"

#include "logging/applog.h"
#include "service/router/envelope.h"

namespace verolin::router {
namespace {

// Bytes that last for the program's life, as an embedded file's do.
const std::string& LastingStyle() {
  // The string is allocated once and never freed, so its bytes keep one address for the whole run,
  // which the sharing test compares against. The 4000 repeated rules compress well, which the
  // compressed-size check relies on.
  static const std::string* style = [] {
    auto* text = new std::string;
    for (int i = 0; i < 4000; ++i) *text += ".rule-" + std::to_string(i) + " { margin: 0 }\n";
    return text;
  }();
  return *style;
}

// Returns a body reader over `text`: each call copies up to `cap` bytes from the shared position
// and advances it, and once the text is used up it returns 0, the end of the body. The position
// lives in a shared_ptr so copies of the reader continue from the same place.
json::ReadFn BodyOf(std::shared_ptr<std::string> text) {
  auto pos = std::make_shared<size_t>(0);
  return [text, pos](char* buf, size_t cap) -> Result<size_t> {
    size_t n = std::min(cap, text->size() - *pos);
    std::copy_n(text->data() + *pos, n, buf);
    *pos += n;
    return n;
  };
}

class FrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RouterSettings settings;
    // The lambda reads upload_limit_ at every call, so a test that changes the field changes the
    // limit of the next request without building a new router.
    settings.upload_limit = [this] { return upload_limit_; };
    router_ = NewRouter(settings);
    // Both middlewares are added before Route, since Use refuses once a route or mount exists, and
    // Logger runs first; ASSERT_FALSE holds when Use returns an empty Error.
    ASSERT_FALSE(router_->Use(Logger()));
    // pos1 and pos1.shop.lan are this computer's names here: the refusal log lists them, and the
    // host cases try them in other letter case and with a port.
    ASSERT_FALSE(router_->Use(routerHost(ServedNames({"pos1", "pos1.shop.lan"}))));
    router_->NotFound(HandlerNotFound);
    router_->MethodNotAllowed(HandlerMethodNotAllowed);
    // Route builds the sub-router and mounts it, so every test path below begins with /api/v1.
    router_->Route("/api/v1", [this](Router& api) {
      api.Get("/version", [](ResponseWriter& w, Request&) { ResponseSuccessWithData(w, "", "1.0.5"); });
      api.Post("/echo", [](ResponseWriter& w, Request& r) {
        auto body = r.ReadBody();
        if (!body.ok()) return ResponseBadRequest(w, body.error().message());
        // Replies with the byte count rather than the body, so the large-body tests compare a
        // short number.
        ResponseSuccessWithData(w, "", body->size());
      });
      // What a reader gets before the body fails: the bytes it was handed and the error. Its
      // pieces do not divide the limit, so one read crosses it.
      api.Post("/pieces", [](ResponseWriter& w, Request& r) {
        std::string buf(1000, '\0');
        size_t taken = 0;
        for (;;) {
          Result<size_t> n = r.body(buf.data(), buf.size());
          if (!n.ok()) return ResponseSuccessWithData(w, "", std::to_string(taken) + " " + n.error().message());
          // A read of 0 bytes is the end of the body; the reply then holds only the count taken.
          if (*n == 0) return ResponseSuccessWithData(w, "", std::to_string(taken));
          taken += *n;
        }
      });
      api.Get("/addr", [](ResponseWriter& w, Request& r) { ResponseSuccessWithData(w, "", r.remote_addr); });
      api.Get("/style.css", [](ResponseWriter& w, Request&) {
        w.Header().Set("Content-Type", "text/css; charset=utf-8");
        // WriteLasting hands over bytes that outlive the reply, which lets the recorded body point
        // at them, as the sharing test checks by address.
        w.WriteLasting(LastingStyle());
      });
      api.Get("/style-and-more.css", [](ResponseWriter& w, Request&) {
        w.Header().Set("Content-Type", "text/css; charset=utf-8");
        w.WriteLasting(LastingStyle());
        // A write after the lasting bytes makes the body a copy of its own, so the reply is no
        // longer lasting.
        w.Write("/* more */");
      });
      api.Get("/png", [](ResponseWriter& w, Request&) {
        w.Header().Set("Content-Type", "image/png");
        // image/png is left uncompressed even when the client accepts gzip.
        w.Write(std::string(1000, 'x'));
      });
    });
  }

  // r.path is the target up to the first '?', so "/api/v1/nothing?x=1" routes as
  // "/api/v1/nothing"; remote_addr is fixed and is what /addr returns when no forwarding header is
  // sent.
  Response Serve(std::string method, std::string target, Headers headers = {}, std::string body = "") {
    Request r;
    r.method = std::move(method);
    r.target = target;
    r.path = target.substr(0, target.find('?'));
    r.headers = std::move(headers);
    r.remote_addr = "127.0.0.1:5000";
    r.body = BodyOf(std::make_shared<std::string>(std::move(body)));
    ResponseRecorder w;
    router_->ServeHTTP(w, r);
    return w.response();
  }

  // The setting fed to BodyLimit; 8 gives 9437184 bytes.
  int64_t upload_limit_ = 8;
  std::shared_ptr<Router> router_;
};

TEST_F(FrontTest, CorsHeadersOnEveryReply) {
  for (auto [method, target, status] : {std::tuple{"GET", "/api/v1/version", 200}, {"GET", "/api/v1/nothing?x=1", 404},
                                        {"POST", "/api/v1/version", 405}, {"OPTIONS", "/api/v1/version", 405}}) {
    // CORS headers are set on 404 and 405 replies too, and an OPTIONS request gets no preflight
    // answer: it is a 405 like any other method the route lacks.
    Response res = Serve(method, target);
    EXPECT_EQ(res.status, status) << method << " " << target;
    EXPECT_EQ(res.headers.Get("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(res.headers.Get("Access-Control-Allow-Methods"), "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    EXPECT_EQ(res.headers.Get("Access-Control-Allow-Headers"),
              "Origin, X-Requested-With, Content-Type, Accept, Authorization");
    // No Allow header is added to a 405.
    EXPECT_FALSE(res.headers.Has("Allow"));
  }
  EXPECT_EQ(Serve("OPTIONS", "/api/v1/version").body,
            "{\"status\":false,\"code\":405,\"message\":\"Method Not Allowed\","
            "\"error\":\"not allowed method OPTIONS at URI /api/v1/version\"}\n");
}

// A page of a foreign name pointed at this computer (DNS rebinding) sends its own name as Host:
// only the service's own names are served, on any route and before anything else runs. The page
// can read the refusal, so only the log line lists this computer's names.
TEST_F(FrontTest, OnlyRequestsForTheServicesNamesAreServed) {
  testing::TempDir dir;
  logging::LogConfig config = logging::NewConfig();
  config.filename = dir / "front.log";
  config.console = false;
  ASSERT_FALSE(logging::NewLoggerWithConfig(config));
  struct Case {
    const char* host;  // nullptr: no Host field at all (HTTP/1.0)
    bool served;
  } cases[] = {
      {nullptr, true},           {"127.0.0.1:8900", true}, {"127.0.0.1", true},     {"[::1]:8900", true},
      {"192.168.1.20:1", true},  {"localhost", true},      {"LOCALHOST.", true},    {"localhost:9999", true},
      {"pos1", true},            {"POS1.shop.lan:8900", true},
      {"evil.example:8900", false}, {"evil.example", false}, {"localhost.evil.example", false},
      {"pos1.evil.example", false}, {"::1:8900", false},     {"localhost:http", false},
  };
  for (const auto& c : cases) {
    for (auto [method, target] : {std::pair{"GET", "/api/v1/version"}, {"POST", "/api/v1/echo"}, {"GET", "/nothing"}}) {
      Headers h;
      if (c.host != nullptr) h.Set("Host", c.host);
      // Each host is tried on a GET route, a POST route with a body and a path no route serves,
      // since the check runs before routing.
      Response res = Serve(method, target, h, "{}");
      if (c.served) {
        EXPECT_NE(res.status, 403) << (c.host ? c.host : "no Host") << " " << target;
        continue;
      }
      EXPECT_EQ(res.status, 403) << c.host << " " << target;
      EXPECT_EQ(res.headers.Get("Content-Type"), "application/json");
      // The refusal echoes the Host value inside a JSON string with its quotes escaped, but does
      // not list this computer's names.
      EXPECT_EQ(res.body, std::string("{\"status\":false,\"code\":403,\"message\":\"Forbidden\",\"error\":") +
                              "\"requests for the host \\\"" + c.host + "\\\" are refused; this service answers to its "
                              "IP addresses, localhost and this computer's names\"}\n");
    }
  }
  // The refusal is not a message the add-ins would read back as the last one.
  SetLastMessage("kept");
  Headers evil;
  // The Host value carries CR LF and text after it; the log line checked below must show them
  // escaped, so they cannot start a line of their own.
  evil.Set("Host", "evil.example\r\n2026/01/01 forged");
  EXPECT_EQ(Serve("GET", "/api/v1/version", evil).status, 403);
  // TakeLastMessage still returns the value set before, so the refusal did not replace it.
  EXPECT_EQ(TakeLastMessage(), "kept");
  // The logger is shut down before its file is read, so the lines written so far are in it.
  logging::Shutdown();
  std::ifstream in(dir / "front.log");
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  // Refusals are logged at warn level, with the method, the path, the Host value and the served
  // names.
  EXPECT_NE(log.find("\twarn\t"), std::string::npos) << log;
  EXPECT_NE(log.find("{http-access} request for another host refused: GET /api/v1/version for host "
                     "evil.example:8900; this computer's names are pos1, pos1.shop.lan\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("for host evil.example\\r\\n2026/01/01 forged; this computer's names are"), std::string::npos)
      << log;
}

TEST_F(FrontTest, RealAddressFromForwardingHeaders) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> headers;
    const char* want;
  } cases[] = {
      {{}, "127.0.0.1:5000"},
      {{{"X-Forwarded-For", "10.0.0.1, 10.0.0.2"}}, "10.0.0.1"},
      {{{"X-Forwarded-For", "10.0.0.1,10.0.0.2"}}, "10.0.0.1,10.0.0.2"},
      {{{"X-Real-IP", "10.0.0.9"}}, "10.0.0.9"},
      {{{"X-Forwarded-For", "10.0.0.1"}, {"X-Real-IP", "10.0.0.9"}}, "10.0.0.1"},
      {{{"X-Forwarded-For", ""}, {"X-Real-IP", "10.0.0.9"}}, "10.0.0.9"},
  };
  for (const auto& c : cases) {
    Headers h;
    for (auto [k, v] : c.headers) h.Add(k, v);
    Response res = Serve("GET", "/api/v1/addr", h);
    EXPECT_EQ(res.body, std::string("{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":\"") + c.want +
                            "\"}\n");
  }
}

TEST_F(FrontTest, BodyLimitFollowsTheLiveSetting) {
  const std::string too_large =
      "{\"status\":false,\"code\":400,\"message\":\"Bad Request\",\"error\":\"http: request body too large\"}\n";
  // With upload_limit_ at 8 the limit is 9437184 bytes: a body of exactly that size is read whole,
  // and one byte more fails with the 400 reply.
  Response exact = Serve("POST", "/api/v1/echo", {}, std::string(9437184, 'a'));
  EXPECT_EQ(exact.status, 200);
  EXPECT_EQ(exact.body, "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":9437184}\n");
  Response over = Serve("POST", "/api/v1/echo", {}, std::string(9437185, 'a'));
  EXPECT_EQ(over.status, 400);
  EXPECT_EQ(over.body, too_large);

  // Setting 0 gives 1048576 bytes, which the very next request already uses.
  upload_limit_ = 0;  // read on every request
  EXPECT_EQ(Serve("POST", "/api/v1/echo", {}, std::string(1048576, 'a')).status, 200);
  EXPECT_EQ(Serve("POST", "/api/v1/echo", {}, std::string(1048577, 'a')).status, 400);

  // A negative setting allows no bytes: an empty body still succeeds, and a single byte is too
  // large.
  upload_limit_ = -1;
  EXPECT_EQ(Serve("POST", "/api/v1/echo", {}, "").status, 200);
  EXPECT_EQ(Serve("POST", "/api/v1/echo", {}, "x").body, too_large);
}

// A read that runs past the limit still hands over the bytes inside it; the error comes next.
TEST_F(FrontTest, BytesInsideTheLimitReachTheReaderBeforeTheError) {
  // With 1000-byte reads, 9437 reads take 9437000 bytes, and the remaining 184 up to the limit
  // still arrive before the read that fails.
  const std::pair<size_t, std::string> cases[] = {
      {9437184, "9437184"},
      {9437185, "9437184 http: request body too large"},
      {9437184 + 100000, "9437184 http: request body too large"},
  };
  for (const auto& [size, want] : cases) {
    Response res = Serve("POST", "/api/v1/pieces", {}, std::string(size, 'a'));
    EXPECT_EQ(res.body, "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":\"" + want + "\"}\n") << size;
  }
}

TEST(BodyLimit, SaturatesInsteadOfOverflowing) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The limit is (setting + 1) × 1048576 bytes: 8 gives 9437184, 0 gives 1048576, and any negative
  // setting gives 0, even the lowest int64_t.
  EXPECT_EQ(BodyLimit(8), 9437184);
  EXPECT_EQ(BodyLimit(0), 1048576);
  EXPECT_EQ(BodyLimit(-1), 0);
  EXPECT_EQ(BodyLimit(std::numeric_limits<int64_t>::min()), 0);
  // (kMax / 1048576 - 1) + 1 times 1048576 still fits; one step higher the product would pass
  // kMax, so the limit stops at kMax instead of wrapping.
  EXPECT_EQ(BodyLimit(kMax / 1048576 - 1), kMax / 1048576 * 1048576);
  EXPECT_EQ(BodyLimit(kMax / 1048576), kMax);
  EXPECT_EQ(BodyLimit(kMax), kMax);
}

TEST_F(FrontTest, CompressesListedTypesAsTheClientAllows) {
  const std::string version = "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":\"1.0.5\"}\n";
  struct Case {
    const char* accept;
    const char* encoding;
  } cases[] = {
      {"gzip, deflate, br", "gzip"},
      {"deflate, gzip", "gzip"},
      {"deflate", "deflate"},
      {"GZIP", "gzip"},
      {"gzip;q=0, deflate", "deflate"},
      {"br", ""},
      {"", ""},
  };
  // gzip is preferred over deflate whatever the order in the header, the names match in any letter
  // case, q=0 refuses an encoding, and br alone gets no compression at all. Vary: Accept-Encoding
  // is set only on compressed replies.
  for (const auto& c : cases) {
    Headers h;
    h.Set("Accept-Encoding", c.accept);
    Response res = Serve("GET", "/api/v1/version", h);
    EXPECT_EQ(res.headers.Get("Content-Encoding"), c.encoding) << c.accept;
    std::string encoding = c.encoding;
    if (encoding.empty()) {
      EXPECT_EQ(res.body, version);
      EXPECT_FALSE(res.headers.Has("Vary"));
    } else {
      // The same Inflate helper reads back both gzip and deflate bodies.
      EXPECT_EQ(testing::Inflate(std::string(res.body.view())), version) << c.accept;
      EXPECT_EQ(res.headers.Get("Vary"), "Accept-Encoding");
    }
  }
  Headers h;
  h.Set("Accept-Encoding", "gzip");
  // Compression goes by Content-Type: the png reply stays as written.
  Response png = Serve("GET", "/api/v1/png", h);
  EXPECT_FALSE(png.headers.Has("Content-Encoding"));
  EXPECT_EQ(png.body, std::string(1000, 'x'));
  // The not-found JSON is compressed as well, so error replies are no exception.
  Response nf = Serve("GET", "/api/v1/nothing", h);
  EXPECT_EQ(nf.headers.Get("Content-Encoding"), "gzip");
  EXPECT_EQ(testing::Inflate(std::string(nf.body.view())),
            "{\"status\":false,\"code\":404,\"message\":\"Not Found\","
            "\"error\":\"not found method GET at URI /api/v1/nothing\"}\n");
}

// Lasting bytes reach the reply as a view of themselves, or of their compressed form made once
// and shared by every later reply; bytes written after them make a body of its own.
TEST_F(FrontTest, LastingBytesAreSharedByEveryReply) {
  const std::string& style = LastingStyle();
  for (const char* accept : {"", "gzip", "deflate"}) {
    Headers h;
    h.Set("Accept-Encoding", accept);
    // Two requests for the same lasting bytes must return the very same buffer, compared by
    // address.
    Response first = Serve("GET", "/api/v1/style.css", h);
    Response second = Serve("GET", "/api/v1/style.css", h);
    Response more = Serve("GET", "/api/v1/style-and-more.css", h);
    EXPECT_TRUE(first.body.lasting()) << accept;
    EXPECT_EQ(first.body.view().data(), second.body.view().data()) << accept;
    EXPECT_FALSE(more.body.lasting()) << accept;
    if (std::string(accept).empty()) {
      // Uncompressed, the reply points at LastingStyle's own storage.
      EXPECT_EQ(first.body.view().data(), style.data());
      EXPECT_EQ(more.body, style + "/* more */");
    } else {
      EXPECT_EQ(first.headers.Get("Content-Encoding"), accept);
      // The compressed form must be under a quarter of the original, which the repeated rules make
      // easy.
      EXPECT_LT(first.body.size(), style.size() / 4) << accept;
      EXPECT_EQ(testing::Inflate(std::string(first.body.view())), style) << accept;
      EXPECT_EQ(testing::Inflate(std::string(more.body.view())), style + "/* more */") << accept;
    }
  }
  Headers gzip, deflate;
  gzip.Set("Accept-Encoding", "gzip");
  deflate.Set("Accept-Encoding", "deflate");
  // The gzip and deflate replies must differ, so one encoding's compressed bytes are never served
  // for the other.
  EXPECT_NE(Serve("GET", "/api/v1/style.css", gzip).body, Serve("GET", "/api/v1/style.css", deflate).body.view());
}

TEST_F(FrontTest, AccessLogLineCountsUncompressedBytes) {
  testing::TempDir dir;
  logging::LogConfig config = logging::NewConfig();
  config.filename = dir / "access.log";
  config.console = false;
  config.level = "debug";
  ASSERT_FALSE(logging::NewLoggerWithConfig(config));
  Headers forwarded;
  forwarded.Set("X-Forwarded-For", "10.0.0.1, 10.0.0.2");
  forwarded.Set("Accept-Encoding", "gzip");
  // The logged path leaves out the query string, and the gzip reply is compressed, yet the line
  // must count the bytes before compression.
  Serve("GET", "/api/v1/version?x=1", forwarded);
  Headers unsplit;
  unsplit.Set("X-Forwarded-For", "10.0.0.1,10.0.0.2");
  // A 405: the line carries the status class label, and the unsplit X-Forwarded-For value is
  // logged whole as the address.
  Serve("POST", "/api/v1/version", unsplit);
  logging::Shutdown();

  std::ifstream in(dir / "access.log");
  std::stringstream text;
  text << in.rdbuf();
  std::string log = text.str();
  // The envelope of the version reply is 62 bytes before compression.
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(\{ROUTER\} "GET /api/v1/version HTTP/1\.1" from 10\.0\.0\.1 - 200 OK 62B in [0-9.]+(ns|µs|ms|s)\n)")))
      << log;
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(\{ROUTER\} "POST /api/v1/version HTTP/1\.1" from 10\.0\.0\.1,10\.0\.0\.2 - 405 Client Error [0-9]+B in )")))
      << log;
  // The 405 also leaves a line with the not-allowed message.
  EXPECT_NE(log.find("{http-access} not allowed method POST at URI /api/v1/version"), std::string::npos) << log;
}

TEST(StatusLabel, NamesTheClass) {
  struct Case {
    int status;
    const char* want;
  } cases[] = {{0, "0 Unknown"},          {99, "99 Unknown"},          {100, "100 OK"},
               {200, "200 OK"},           {299, "299 OK"},             {301, "301 Redirect"},
               {400, "400 Client Error"}, {499, "499 Client Error"}, {500, "500 Server Error"},
               {999, "999 Server Error"}};
  // The cases show 0 and 99 as Unknown, 100 to 299 as OK, 301 as Redirect, 400 to 499 as Client
  // Error and 500 up to 999 as Server Error.
  for (const auto& c : cases) EXPECT_EQ(statusLabel(c.status), c.want);
}

}  // namespace
}  // namespace verolin::router
