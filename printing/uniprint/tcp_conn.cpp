/*
 * Connects to a network printer over TCP and sends bytes with bounded waits, using non-blocking
 * sockets and poll. Dial splits and resolves the address, then tries each resolved address in turn
 * against one shared connect deadline. The first socket that connects becomes the TcpConn. Write
 * calls send until every byte is out, waiting up to the send time-out whenever the socket cannot
 * take more. Every error text shows the address in its shortened form.
 */
#include "printing/uniprint/tcp_conn.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/errno_text.h"
#include "common/gofmt.h"
#include "common/utf8.h"

namespace uniprint {
using verolin::Error;
using verolin::Result;
using verolin::Sprintf;
using Clock = std::chrono::steady_clock;

namespace {

// Splits "host:port" or "[host]:port".
bool SplitHostPort(const std::string& address, std::string& host, std::string& port) {
  // The last colon splits off the port, so "[::1]:9100" gives host "::1" once the brackets are
  // stripped. "::1:9100" without brackets is refused, as is an empty port; an empty host is
  // allowed.
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;
  }
  return !port.empty();
}

// Waits for `events` on fd until `deadline`; returns 0, or the errno of the failure.
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The time left is recomputed on every pass, so a retry after EINTR never extends the
    // deadline.
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // When n is 0 the poll timed out, and the next pass sees no time left and returns ETIMEDOUT.
    if (n > 0) return 0;
  }
}

std::string TimeoutOr(int err) { return err == ETIMEDOUT ? "i/o timeout" : verolin::ErrnoText(err); }

// One connection attempt; returns the socket or sets `err`.
int ConnectOne(const addrinfo* ai, Clock::time_point deadline, int& err) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  // A non-blocking connect normally reports EINPROGRESS. The socket becoming writable only ends
  // the wait; SO_ERROR then holds the real outcome.
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      err = errno;
      ::close(fd);
      return -1;
    }
    err = WaitFor(fd, POLLOUT, deadline);
    if (err == 0) {
      socklen_t len = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    }
    if (err != 0) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

Result<std::unique_ptr<TcpConn>> TcpConn::Dial(const std::string& address,
                                                std::chrono::milliseconds connect_timeout,
                                                std::chrono::milliseconds send_timeout) {
  // The address comes from the settings call: its texts show it cut, as texts of a request are.
  const std::string shown = verolin::ShortLiteral(address);
  std::string host, port;
  if (!SplitHostPort(address, host, port))
    return Error::New(Sprintf("dial tcp %s: address is not host:port", shown));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  // AI_NUMERICSERV makes the port a number only; an empty host becomes nullptr, which resolves to
  // the loopback address.
  int gai = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &list);
  if (gai != 0) return Error::New(Sprintf("dial tcp %s: %s", shown, ::gai_strerror(gai)));
  // One deadline covers all resolved addresses, so a slow first attempt leaves less time for the
  // next.
  auto deadline = Clock::now() + connect_timeout;
  int err = 0, fd = -1;
  for (const addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next)
    fd = ConnectOne(ai, deadline, err);
  ::freeaddrinfo(list);
  // err holds the failure of the last address tried.
  if (fd < 0) return Error::New(Sprintf("dial tcp %s: connect: %s", shown, TimeoutOr(err)));
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::unique_ptr<TcpConn>(new TcpConn(fd, shown, send_timeout));
}

TcpConn::TcpConn(int fd, std::string address, std::chrono::milliseconds send_timeout)
    : fd_(fd), address_(std::move(address)), send_timeout_(send_timeout) {}

TcpConn::~TcpConn() { Close(); }

Error TcpConn::Write(std::string_view bytes) {
  if (fd_ < 0) return Error::New(Sprintf("write tcp %s: use of closed network connection", address_));
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    int err = errno;
    if (err == EINTR) continue;
    // The send time-out restarts at each wait, so it bounds a stall without progress rather than
    // the whole write. A wait that returns 0 loops back to send again.
    if (err == EAGAIN || err == EWOULDBLOCK) err = WaitFor(fd_, POLLOUT, Clock::now() + send_timeout_);
    if (err != 0) return Error::New(Sprintf("write tcp %s: %s", address_, TimeoutOr(err)));
  }
  return {};
}

Error TcpConn::Close() {
  if (fd_ < 0) return {};
  int rc = ::close(fd_);
  // fd_ is reset even when close fails, so a later Close returns nothing and a later Write reports
  // a closed connection.
  fd_ = -1;
  if (rc != 0) return Error::New(Sprintf("close tcp %s: %s", address_, verolin::ErrnoText(errno)));
  return {};
}

}  // namespace uniprint
