#include "service/server/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <atomic>
#include <future>
#include <sstream>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "testing/inflate.h"
#include "testing/temp_dir.h"

#include "logging/applog.h"
#include "service/router/envelope.h"
#include "service/router/middleware.h"

namespace verolin::server {
namespace {

using namespace std::chrono_literals;

// A plain socket client, so the tests see the bytes exactly as they travel.
class Client {
 public:
  Client(const std::string& host, int port) {
    bool v6 = host.find(':') != std::string::npos;
    fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, host.c_str(), &a->sin_addr);
      len = sizeof *a;
    }
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&ss), len) == 0;
  }
  ~Client() { close(fd_); }
  bool connected() const { return connected_; }

  bool Send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Reads until the server closes or `limit` passes; returns what arrived.
  std::string ReadToClose(std::chrono::milliseconds limit = 10s) {
    std::string out;
    auto end = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms) return out;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return out;
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        return out;
      }
      out.append(buf, static_cast<size_t>(n));
    }
  }

  // Reads one reply whose body has a Content-Length (keep-alive).
  std::string ReadReply() {
    std::string out;
    char buf[65536];
    for (;;) {
      size_t head_end = out.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        size_t cl = out.find("Content-Length: ");
        size_t want = head_end + 4;
        if (cl != std::string::npos && cl < head_end) want += std::stoul(out.substr(cl + 16));
        if (out.size() >= want) return out;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return out;
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return out;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  bool closed() const { return closed_; }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

struct Reply {
  std::string status_line;
  std::string head;
  std::string body;
  std::string Header(const std::string& name) const {
    size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
  }
};

Reply Split(const std::string& raw) {
  Reply r;
  size_t end = raw.find("\r\n\r\n");
  r.head = raw.substr(0, end == std::string::npos ? raw.size() : end + 2);
  r.status_line = raw.substr(0, raw.find("\r\n"));
  if (end != std::string::npos) r.body = raw.substr(end + 4);
  return r;
}

// The REST front as the service builds it, served on a free loopback port.
class ServerTest : public ::testing::Test {
 protected:
  void StartOn(std::string ip, Timeouts timeouts = {}) {
    router_ = router::NewRouter({});
    ASSERT_FALSE(router_->Use(router::Logger()));
    router_->NotFound(router::HandlerNotFound);
    router_->MethodNotAllowed(router::HandlerMethodNotAllowed);
    router_->Route("/api/v1", [](router::Router& api) {
      api.Get("/version", [](router::ResponseWriter& w, router::Request&) {
        router::ResponseSuccessWithData(w, "", "1.0.5");
      });
      api.Post("/echo", [](router::ResponseWriter& w, router::Request& r) {
        auto body = r.ReadBody();
        if (!body.ok()) return router::ResponseBadRequest(w, body.error().message());
        router::ResponseSuccessWithData(w, "", body->size());
      });
      api.Get("/addr", [](router::ResponseWriter& w, router::Request& r) {
        router::ResponseSuccessWithData(w, "", r.remote_addr);
      });
    });
    if (more_routes_) more_routes_(*router_);
    Options options;
    options.settings = [ip] { return ListenSettings{ip, "0"}; };
    options.timeouts = timeouts;
    options.start_thread = start_thread_;
    std::promise<std::string> bound;
    options.on_listen = [&bound](const std::string& b) { bound.set_value(b); };
    server_ = NewServer([r = router_](router::ResponseWriter& w, router::Request& q) { r->ServeHTTP(w, q); },
                        options);
    serving_ = std::async(std::launch::async, [this] { return server_->Start(); });
    auto f = bound.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    bound_ = f.get();
    port_ = std::stoi(bound_.substr(bound_.rfind(':') + 1));
    host_ = ip;
  }

  void TearDown() override {
    if (server_) {
      server_->Stop();
      ASSERT_EQ(serving_.wait_for(10s), std::future_status::ready);
      EXPECT_EQ(serving_.get().message(), "http: Server closed");
    }
  }

  Reply Exchange(const std::string& request) {
    Client c(host_, port_);
    EXPECT_TRUE(c.connected());
    c.Send(request);
    return Split(c.ReadToClose());
  }

  // The log of the test, read back by Log().
  void LogToFile() {
    logging::LogConfig config = logging::NewConfig();
    config.filename = log_dir_ / "server.log";
    config.console = false;
    ASSERT_FALSE(logging::NewLoggerWithConfig(config));
  }
  std::string Log() {
    logging::Shutdown();
    std::ifstream in(log_dir_ / "server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::TempDir log_dir_;
  std::function<void(std::function<void()>)> start_thread_;
  std::function<void(router::Router&)> more_routes_;
  std::shared_ptr<router::Router> router_;
  std::unique_ptr<Server> server_;
  std::future<Error> serving_;
  std::string bound_, host_;
  int port_ = 0;
};

const char kCorsHeaders[] =
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, POST, PUT, PATCH, DELETE, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Origin, X-Requested-With, Content-Type, Accept, Authorization\r\n";

TEST_F(ServerTest, NotFoundAndNotAllowedRepliesOnTheWire) {
  StartOn("127.0.0.1");
  struct Case {
    const char* request;
    const char* status;
    const char* body;
  } cases[] = {
      {"GET /api/v1/nothing?x=1 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", "HTTP/1.1 404 Not Found",
       "{\"status\":false,\"code\":404,\"message\":\"Not Found\","
       "\"error\":\"not found method GET at URI /api/v1/nothing?x=1\"}\n"},
      {"POST /api/v1/version HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed",
       "{\"status\":false,\"code\":405,\"message\":\"Method Not Allowed\","
       "\"error\":\"not allowed method POST at URI /api/v1/version\"}\n"},
      {"OPTIONS /api/v1/version HTTP/1.1\r\nHost: a\r\nOrigin: http://x\r\n"
       "Access-Control-Request-Method: POST\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed",
       "{\"status\":false,\"code\":405,\"message\":\"Method Not Allowed\","
       "\"error\":\"not allowed method OPTIONS at URI /api/v1/version\"}\n"},
  };
  for (const auto& c : cases) {
    Reply r = Exchange(c.request);
    EXPECT_EQ(r.status_line, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_NE(r.head.find(kCorsHeaders), std::string::npos) << r.head;
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(std::string(c.body).size()));
    EXPECT_EQ(r.Header("Allow"), "");
  }
  // HEAD matches HEAD routes only; its reply has the length but no body.
  Reply head = Exchange("HEAD /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.status_line, "HTTP/1.1 405 Method Not Allowed");
  EXPECT_EQ(head.body, "");
  EXPECT_NE(head.Header("Content-Length"), "");
  Reply star = Exchange("OPTIONS * HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(star.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(star.Header("Content-Length"), "0");
}

TEST_F(ServerTest, BodyLimitAtNineMebibytes) {
  StartOn("127.0.0.1");
  auto post = [&](size_t size, bool chunked) {
    std::string req = "POST /api/v1/echo HTTP/1.1\r\nHost: a\r\nConnection: close\r\n";
    std::string body(size, 'a');
    if (chunked) {
      char len[32];
      snprintf(len, sizeof len, "%zx", size);
      req += "Transfer-Encoding: chunked\r\n\r\n" + std::string(len) + "\r\n" + body + "\r\n0\r\n\r\n";
    } else {
      req += "Content-Length: " + std::to_string(size) + "\r\n\r\n" + body;
    }
    Client c(host_, port_);
    std::thread sender([&] { c.Send(req); });
    Reply r = Split(c.ReadToClose());
    sender.join();
    return r;
  };
  for (bool chunked : {false, true}) {
    Reply exact = post(9437184, chunked);
    EXPECT_EQ(exact.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(exact.body, "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":9437184}\n");
    Reply over = post(9437185, chunked);
    EXPECT_EQ(over.status_line, "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(over.body,
              "{\"status\":false,\"code\":400,\"message\":\"Bad Request\","
              "\"error\":\"http: request body too large\"}\n");
  }
}

TEST_F(ServerTest, CompressedRepliesDecode) {
  StartOn("127.0.0.1");
  const std::string version = "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":\"1.0.5\"}\n";
  // gzip data starts with 1f 8b, zlib data (deflate) with 78.
  for (auto [accept, encoding, magic] : {std::tuple{"gzip, deflate", "gzip", "\x1f\x8b"}, {"deflate", "deflate", "\x78"}}) {
    Reply r = Exchange(std::string("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nAccept-Encoding: ") + accept +
                       "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.Header("Content-Encoding"), encoding);
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_EQ(r.body.rfind(magic, 0), 0u);
    EXPECT_EQ(testing::Inflate(r.body), version);
  }
}

TEST_F(ServerTest, KeepsConnectionsAliveAndForwardsAddresses) {
  StartOn("127.0.0.1");
  Client c(host_, port_);
  ASSERT_TRUE(c.connected());
  c.Send("GET /api/v1/addr HTTP/1.1\r\nHost: a\r\n\r\n");
  Reply first = Split(c.ReadReply());
  EXPECT_NE(first.body.find("\"data\":\"127.0.0.1:"), std::string::npos) << first.body;
  c.Send("GET /api/v1/addr HTTP/1.1\r\nHost: a\r\nX-Forwarded-For: 10.0.0.1, 10.0.0.2\r\n\r\n");
  Reply second = Split(c.ReadReply());
  EXPECT_EQ(second.body, "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":\"10.0.0.1\"}\n");
}

// Whatever a route puts into a header, a line break or NUL in it never reaches the wire: the
// reply becomes a 500 and the log says why.
TEST_F(ServerTest, HeadersWithLineBreaksOrNulAreNeverSent) {
  LogToFile();
  const std::pair<std::string, std::string> headers[] = {
      {"Location", "/doc/\r\nSet-Cookie: injected=1/index.html"},
      {"Location", "/a\nSet-Cookie: injected=1"},
      {"Location", "/a\rSet-Cookie: injected=1"},
      {"X-Name", std::string("a\0Set-Cookie: injected=1", 24)},
      {"X-Name\r\nSet-Cookie: injected=1\r\nX", "b"},
  };
  size_t i = 0;
  more_routes_ = [&headers, &i](router::Router& router) {
    router.Get("/set", [&headers, &i](router::ResponseWriter& w, router::Request&) {
      w.Header().Set(headers[i].first, headers[i].second);
      w.WriteHeader(301);
    });
  };
  StartOn("127.0.0.1");
  for (; i < std::size(headers); ++i) {
    Client c(host_, port_);
    c.Send("GET /set HTTP/1.1\r\nHost: a\r\n\r\n");
    Reply r = Split(c.ReadReply());
    EXPECT_EQ(r.status_line, "HTTP/1.1 500 Internal Server Error") << i;
    EXPECT_EQ(r.head.find("injected"), std::string::npos) << r.head;
    EXPECT_EQ(r.Header("Location"), "");
    EXPECT_EQ(r.body, "500 Internal Server Error\n");
    // The connection stays usable.
    c.Send("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(Split(c.ReadToClose()).status_line, "HTTP/1.1 200 OK") << i;
  }
  server_->Stop();
  std::string log = Log();
  EXPECT_NE(log.find("\terror\t"), std::string::npos) << log;
  EXPECT_NE(log.find("{server} http: the reply to GET /set has a line break or NUL in its header Location; "
                     "500 sent instead\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("in its header X-Name\\r\\nSet-Cookie: injected=1\\r\\nX; "), std::string::npos) << log;
}

// A connection whose thread cannot start (a thread or process limit) is closed and logged; the
// server goes on serving and Stop still returns.
TEST_F(ServerTest, AConnectionWithoutAThreadIsClosedAndServingGoesOn) {
  LogToFile();
  std::atomic<int> starts{0};
  start_thread_ = [&starts](std::function<void()> serve) {
    if (starts++ == 0) throw std::system_error(EAGAIN, std::generic_category(), "Resource temporarily unavailable");
    std::thread(std::move(serve)).detach();
  };
  StartOn("127.0.0.1");
  Client refused(host_, port_);
  ASSERT_TRUE(refused.connected());
  refused.Send("GET /api/v1/version HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(refused.ReadToClose(), "");
  EXPECT_TRUE(refused.closed());
  for (int k = 0; k < 2; ++k) {
    Reply r = Exchange("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
  }
  server_->Stop();  // waits for the connection threads that did start, and only those
  EXPECT_EQ(starts, 3);
  std::string log = Log();
  EXPECT_NE(log.find("{server} http: cannot start a thread for the connection from 127.0.0.1:"), std::string::npos)
      << log;
  EXPECT_NE(log.find(", closing it: Resource temporarily unavailable: "), std::string::npos) << log;
}

TEST(ListenAddress, BracketsIPv6) {
  EXPECT_EQ(ListenAddress("0.0.0.0", "8900"), "0.0.0.0:8900");
  EXPECT_EQ(ListenAddress("::1", "8900"), "[::1]:8900");
  EXPECT_EQ(ListenAddress("", "8900"), ":8900");
}

TEST_F(ServerTest, ListensOnIPv6) {
  StartOn("::1");
  EXPECT_EQ(server_->address(), "[::1]:0");
  EXPECT_EQ(bound_.rfind("[::1]:", 0), 0u) << bound_;
  Reply r = Exchange("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
}

TEST(Server, ReportsListenFailures) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string port = std::to_string(ntohs(a.sin_port));

  struct Case {
    std::string ip, port, want;
  } cases[] = {
      {"127.0.0.1", port, "listen tcp 127.0.0.1:" + port + ": bind: address already in use"},
      {"127.0.0.1", "70000", "listen tcp: address 70000: invalid port"},
      {"192.0.2.1", "0", "listen tcp 192.0.2.1:0: bind: cannot assign requested address"},
  };
  testing::TempDir dir;
  logging::LogConfig config = logging::NewConfig();
  config.filename = dir / "server.log";
  config.console = false;
  ASSERT_FALSE(logging::NewLoggerWithConfig(config));
  for (const auto& c : cases) {
    Options options;
    options.settings = [c] { return ListenSettings{c.ip, c.port}; };
    options.name = "verolin";
    options.version = "1.0.5";
    options.build_time = "2023-10-02_18:37(60f2257)";
    auto server = NewServer([](router::ResponseWriter&, router::Request&) {}, options);
    Error err = server->Start();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.want);
  }
  close(fd);
  logging::Shutdown();

  std::ifstream in(dir / "server.log");
  std::stringstream text;
  text << in.rdbuf();
  std::string log = text.str();
  for (std::string line : std::vector<std::string>{"\tinfo\t", "{server} service: verolin v.1.0.5 2023-10-02_18:37(60f2257)\n",
                           "{server} server master started at pid ", ", listening on 127.0.0.1:" + port + "\n",
                           "\terror\t", "{server} " + cases[0].want + "\n", "{server} commencing server shutdown...\n",
                           "{server} stopped\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

Timeouts Short() {
  Timeouts t;
  t.idle = 400ms;
  t.header = 400ms;
  t.body_read = 400ms;
  t.body_total = 800ms;
  t.write = 1s;
  return t;
}

TEST_F(ServerTest, SlowSilentAndBrokenClientsAreCutOff) {
  StartOn("127.0.0.1", Short());
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };

  Client silent(host_, port_);
  EXPECT_EQ(silent.ReadToClose(5s), "");
  EXPECT_TRUE(silent.closed());

  // A header that trickles in never finishes in time.
  start = std::chrono::steady_clock::now();
  Client slow(host_, port_);
  std::string header = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\nX-Pad: ";
  for (int i = 0; i < 60 && slow.Send(i == 0 ? header : "a"); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(slow.ReadToClose(5s), "");
  EXPECT_TRUE(slow.closed());
  EXPECT_LT(elapsed(), 4s);

  // A body that never completes fails the handler's read with a time-out.
  Client stalled(host_, port_);
  stalled.Send("POST /api/v1/echo HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\nabc");
  Reply r = Split(stalled.ReadToClose(5s));
  EXPECT_EQ(r.status_line, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(r.body, "{\"status\":false,\"code\":400,\"message\":\"Bad Request\",\"error\":\"i/o timeout\"}\n");
  EXPECT_TRUE(stalled.closed());

  Reply garbage = Exchange(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n");
  EXPECT_EQ(garbage.status_line, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(garbage.body, "400 Bad Request");

  Reply flood = Exchange("GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(2 << 20, 'a') + "\r\n\r\n");
  EXPECT_EQ(flood.status_line, "HTTP/1.1 431 Request Header Fields Too Large");

  Reply bad_uri = Exchange("GET /a%zz HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(bad_uri.status_line, "HTTP/1.1 400 Bad Request");
}

TEST_F(ServerTest, StopEndsTheListenerAndOpenConnections) {
  StartOn("127.0.0.1");
  Client idle(host_, port_);
  idle.Send("GET /api/v1/version HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(Split(idle.ReadReply()).status_line, "HTTP/1.1 200 OK");
  Client silent(host_, port_);
  std::this_thread::sleep_for(100ms);  // let the server take the connection
  auto start = std::chrono::steady_clock::now();
  server_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(idle.ReadToClose(2s), "");
  EXPECT_TRUE(idle.closed());
  EXPECT_EQ(silent.ReadToClose(2s), "");
  EXPECT_TRUE(silent.closed());
  Client late(host_, port_);
  EXPECT_FALSE(late.connected());
}

}  // namespace
}  // namespace verolin::server
