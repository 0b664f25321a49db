#pragma once
// A loopback TCP port held for a test: a socket bound to 127.0.0.1 with SO_REUSEADDR that never
// listens. While it is held the kernel gives the port to no other bind to port 0 and to no
// outgoing connection, so tests running in parallel cannot take it, yet a program that binds it
// with SO_REUSEADDR (as verolin does) can listen on it. Until then connections to it are refused.
// A port picked and released instead could be taken by anyone before the program binds it.
//
//   testkit::LoopbackPort port;   // port.port() is 0 when no socket could be bound
//   config.port = port.port();    // held until `port` goes out of scope
//
// Plain POSIX, so that the x86 add-in tests use it as well.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace verolin::testkit {

class LoopbackPort {
 public:
  LoopbackPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    int on = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~LoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  uint16_t port() const { return port_; }
  std::string text() const { return std::to_string(port_); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace verolin::testkit
