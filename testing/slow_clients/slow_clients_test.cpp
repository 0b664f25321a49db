// The flood driver against small servers of its own: a probe reports what it got within its bound
// and nothing more, the slow kinds send what they claim, and a connection the server lets go is
// opened anew.

#include "testing/slow_clients/slow_clients.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace verolin::testkit {
namespace {

using namespace std::chrono_literals;

// A loopback listener whose thread runs `serve` on each accepted connection in turn (and closes
// it after), until destroyed.
class TinyServer {
 public:
  explicit TinyServer(std::function<void(int fd)> serve) : serve_(std::move(serve)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 512);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (!stopping_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;
        serve_(conn);
        ::close(conn);
      }
    });
  }
  ~TinyServer() {
    stopping_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  std::function<void(int)> serve_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// What arrives on `fd` within `wait` (until the peer closes, or `wait` passes).
std::string ReadFor(int fd, std::chrono::milliseconds wait) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + wait;
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
    if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Reads for `after`, then sends `reply`.
void Answer(int fd, std::chrono::milliseconds after, const std::string& reply) {
  ReadFor(fd, after);
  ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
}

TEST(SlowClients, ProbesReportTheStatusTheyGotWithinTheirBound) {
  struct Case {
    const char* name;
    std::function<void(int)> serve;
    int status;
    std::chrono::milliseconds at_least, at_most;  // how long the probe took
  };
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  const Case cases[] = {
      {"answered at once", [&](int fd) { Answer(fd, 100ms, ok); }, 200, 0ms, 500ms},
      {"answered after the bound", [&](int fd) { Answer(fd, 700ms, ok); }, 0, 500ms, 650ms},
      {"closed without a reply", [](int) {}, 0, 0ms, 400ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TinyServer server(c.serve);
    SlowClients clients(server.port(), {});
    std::vector<ProbeAnswer> answers = clients.Probe({"/a"}, 1, 10ms, 500ms);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].target, "/a");
    EXPECT_EQ(answers[0].status, c.status);
    EXPECT_GE(answers[0].took, c.at_least);
    EXPECT_LE(answers[0].took, c.at_most);
  }
}

TEST(SlowClients, EachKindSendsWhatItClaims) {
  struct Case {
    SlowKind kind;
    std::chrono::milliseconds listen;
    std::string expected;
  };
  const std::string get = "GET /b HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const Case cases[] = {
      {SlowKind::kIdle, 500ms, ""},
      {SlowKind::kHalfHead, 500ms, "GET /api/v1/version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Half: "},
      {SlowKind::kNonReader, 500ms, get + get + get},
      // The head at once, then one byte of the body 2 s later.
      {SlowKind::kTrickle, 2500ms,
       "POST /api/v1/ticket/addItem HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
       "Content-Length: 2000\r\n\r\n "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SlowKindName(c.kind));
    std::string got;
    {
      // The first connection only: the server's close lets it go, and the next one starts again.
      bool first = true;
      TinyServer server([&](int fd) {
        if (first) got = ReadFor(fd, c.listen);
        first = false;
      });
      SlowClients clients(server.port(), {{c.kind, 1, "/b"}});
      std::this_thread::sleep_for(c.listen + 200ms);
    }  // the server's thread has ended: `got` is whole
    EXPECT_EQ(got, c.expected);
  }
}

TEST(SlowClients, AConnectionLetGoIsOpenedAnew) {
  TinyServer server([](int) {});  // closes each connection at once
  SlowClients clients(server.port(), {{SlowKind::kIdle, 3}});
  std::this_thread::sleep_for(1s);
  const SlowFigures figures = clients.Figures();
  // Each is reopened 100 ms after it went: some ten times a second.
  EXPECT_GE(figures.let_go, 9);
  EXPECT_GE(figures.opened, figures.let_go);
  EXPECT_LE(figures.opened, 3 + figures.let_go);
  EXPECT_LE(clients.Open(), 3);
  EXPECT_EQ(figures.connect_failures, 0);
}

}  // namespace
}  // namespace verolin::testkit
