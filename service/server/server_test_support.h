#pragma once
// The server's tests: a plain socket client and the REST front served on a free loopback port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "logging/applog.h"
#include "service/router/envelope.h"
#include "service/router/middleware.h"
#include "service/server/server.h"
#include "testing/temp_dir.h"

namespace verolin::server {

using namespace std::chrono_literals;

// A plain socket client, so the tests see the bytes exactly as they travel.
class Client {
 public:
  // `connect_now` false: the socket is made, Connect() connects it.
  Client(const std::string& host, int port, bool connect_now = true) {
    bool v6 = host.find(':') != std::string::npos;
    fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr_);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
      addr_len_ = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr_);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, host.c_str(), &a->sin_addr);
      addr_len_ = sizeof *a;
    }
    if (connect_now) Connect();
  }
  bool Connect() {
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr_), addr_len_) == 0;
    return connected_;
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
        reset_ = n < 0;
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
  // Whether bytes (or the end) came within `limit`, read nothing.
  bool WaitReadable(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(limit.count())) > 0;
  }
  bool closed() const { return closed_; }
  // Whether the close ReadToClose saw was a reset rather than the end of the stream.
  bool reset() const { return reset_; }

  // Whether the server has closed its end (nothing left to read but the end), without waiting.
  bool PeerClosed() {
    char c;
    return recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }

 private:
  int fd_;
  sockaddr_storage addr_{};
  socklen_t addr_len_ = 0;
  bool connected_ = false;
  bool closed_ = false;
  bool reset_ = false;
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

inline Reply Split(const std::string& raw) {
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
    router_->Route("/api/v1", [waits = waits_](router::Router& api) {
      api.Get("/version", [](router::ResponseWriter& w, router::Request&) {
        router::ResponseSuccessWithData(w, "", "1.0.5");
      }, waits);
      api.Post("/echo", [](router::ResponseWriter& w, router::Request& r) {
        auto body = r.ReadBody();
        if (!body.ok()) return router::ResponseBadRequest(w, body.error().message());
        router::ResponseSuccessWithData(w, "", body->size());
      });
      api.Get("/addr", [](router::ResponseWriter& w, router::Request& r) {
        router::ResponseSuccessWithData(w, "", r.remote_addr);
      }, waits);
    });
    if (more_routes_) more_routes_(*router_);
    Options options;
    options.settings = [ip] { return ListenSettings{ip, "0"}; };
    options.timeouts = timeouts;
    options.max_connections = max_connections_;
    options.max_requests = max_requests_;
    options.bodies_in_memory = bodies_in_memory_;
    options.loops = loops_;
    options.start_thread = start_thread_;
    options.at_idle_bound = at_idle_bound_;
    options.answers_at_once = [r = router_](std::string_view method, std::string_view path) {
      return r->NeverWaits(method, path);
    };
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
  std::function<void()> at_idle_bound_;
  size_t max_connections_ = Options().max_connections;
  size_t max_requests_ = Options().max_requests;
  size_t loops_ = Options().loops;
  size_t bodies_in_memory_ = Options().bodies_in_memory;
  // How the fixture's GET routes that make their reply from memory are added; Waits::kNever has
  // the event loop answer them.
  router::Waits waits_ = router::Waits::kMay;
  std::function<void(router::Router&)> more_routes_;
  std::shared_ptr<router::Router> router_;
  std::unique_ptr<Server> server_;
  std::future<Error> serving_;
  std::string bound_, host_;
  int port_ = 0;
};

// A fixture whose tests run twice: with the GET routes answered by a worker thread, and by the
// event loop.
template <typename Fixture>
class EitherPath : public Fixture, public ::testing::WithParamInterface<router::Waits> {
 protected:
  EitherPath() { this->waits_ = GetParam(); }
};

inline std::string PathName(const ::testing::TestParamInfo<router::Waits>& info) {
  return info.param == router::Waits::kNever ? "OnTheLoop" : "OnAWorker";
}

inline auto BothPaths() { return ::testing::Values(router::Waits::kMay, router::Waits::kNever); }

// Deadlines short enough for a test to pass them.
inline Timeouts Short() {
  Timeouts t;
  t.head = 400ms;
  t.idle = 400ms;
  t.body_read = 400ms;
  t.body_total = 800ms;
  t.write = 1s;
  return t;
}

}  // namespace verolin::server
