#include "testing/http_client/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace verolin::testkit {
namespace {

using namespace std::chrono_literals;

// A loopback peer that answers the first request of each connection; then it closes the
// connection (as a server does with a kept connection gone idle), or with `silent` leaves the
// next request unanswered.
class OneRequestPeer {
 public:
  explicit OneRequestPeer(bool silent) : silent_(silent) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~OneRequestPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }
  int requests() const { return requests_; }

 private:
  void Serve() {
    for (;;) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      if (ReadRequest(fd)) {
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        if (silent_ && ReadRequest(fd)) {
          char c;
          ::recv(fd, &c, 1, 0);  // until the client gives up
        }
      }
      ::close(fd);
    }
  }

  bool ReadRequest(int fd) {
    std::string got;
    char buf[4096];
    while (got.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got.append(buf, static_cast<size_t>(n));
    }
    ++requests_;
    return true;
  }

  bool silent_;
  int listener_;
  uint16_t port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

TEST(HttpClient, AKeptConnectionClosedWhileIdleIsOpenedAgain) {
  OneRequestPeer peer(false);
  HttpClient client("127.0.0.1", peer.port(), 5s);
  for (int i = 0; i < 3; ++i) {
    auto reply = client.Send("POST", "/x", "{}");
    ASSERT_TRUE(reply.ok()) << i << ": " << reply.error().message();
    EXPECT_EQ(reply->body, "ok");
  }
  EXPECT_EQ(peer.requests(), 3);
}

// A reply on a kept connection that does not come in time is a failure, never a second request.
TEST(HttpClient, ATimeOutSendsNothingAgain) {
  OneRequestPeer peer(true);
  HttpClient client("127.0.0.1", peer.port(), 1s);
  ASSERT_TRUE(client.Send("POST", "/x", "{}").ok());
  EXPECT_FALSE(client.Send("POST", "/x", "{}").ok());
  EXPECT_EQ(peer.requests(), 2);
}

}  // namespace
}  // namespace verolin::testkit
