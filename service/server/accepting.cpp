// Accepting, on each loop from its own listening socket: a socket counts against the connection
// bound from its accept; at the bound the connection waiting longest for a head makes room (on
// this loop, else on the next that has one), else the new one gets its 503 and is closed at once.
// Accepting stops while the sockets held fill what the limit of open files leaves, and starts
// again when one closes, so that accept does not fail for want of a descriptor.

#include <sys/socket.h>

#include <algorithm>

#include "common/errno_text.h"
#include "common/gofmt.h"
#include "common/log_text.h"
#include "logging/applog.h"
#include "service/server/books.h"
#include "service/server/connection.h"
#include "service/server/event_loop.h"
#include "service/server/exchange.h"
#include "service/server/listen_socket.h"
#include "service/server/listener.h"

namespace verolin::server {
namespace {

// Connections accepted in one turn before the loop serves its others.
constexpr int kAcceptBatch = 32;

}  // namespace

void Loop::AcceptReady() {
  if (!acceptor_ || !acceptor_->is_open()) return;
  for (int i = 0; i < kAcceptBatch; ++i) {
    if (listener_.closing()) return;
    if (!listener_.books().DescriptorFree()) {
      // Until a descriptor frees; looked at again after the flag is up, so that a free that came
      // in between is not missed.
      paused_ = true;
      if (!listener_.books().DescriptorFree() || !paused_.exchange(false)) return;
    }
    tcp::endpoint from;
    socklen_t length = static_cast<socklen_t>(from.capacity());
    const int fd = ::accept4(acceptor_->native_handle(), from.data(), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return WaitForConnections();
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return AcceptFailed(errno);
    }
    backoff_ = std::chrono::milliseconds(0);
    from.resize(length);
    Admit(fd, from);
  }
  // More may wait: after the loop's other work.
  net::post(ioc_, [this] { AcceptReady(); });
}

void Loop::WaitForConnections() {
  acceptor_->async_wait(tcp::acceptor::wait_read, [this](error_code ec) {
    if (!ec) AcceptReady();
  });
}

void Loop::AcceptFailed(int error) {
  if (error == EBADF || error == EINVAL || error == ENOTSOCK) {
    return listener_.EndServing(Error::New("accept tcp " + listener_.address() + ": " + ErrnoText(error)));
  }
  // Out of descriptors or memory: the listener stays, and tries again after a pause that grows
  // while the failures last.
  backoff_ = std::min(std::max(backoff_ * 2, std::chrono::milliseconds(5)), std::chrono::milliseconds(1000));
  long held_back = 0;
  if (listener_.accept_log().Allow(Clock::now(), held_back)) {
    logging::Error("{server} http: Accept error: %v; retrying in %v%v", LogText(ErrnoText(error)),
                   FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(backoff_)),
                   HeldBackText(held_back));
  }
  accept_pause_.expires_after(backoff_);
  accept_pause_.async_wait([this](error_code ec) {
    if (!ec) AcceptReady();
  });
}

void Loop::Admit(int fd, const tcp::endpoint& from) {
  if (listener_.books().TakeConnection()) return Open(fd, from);
  AtTheBound(fd, from, 0);
}

void Loop::TakeAtTheBound(int fd, const tcp::endpoint& from, size_t hops) {
  listener_.books().ReceiveInFlight();
  if (listener_.closing()) {
    tcp::socket socket(ioc_);
    error_code ec;
    socket.assign(from.protocol(), fd, ec);
    if (ec) ::close(fd);
    return CloseSocket(socket, How::kDrain);
  }
  if (listener_.books().TakeConnection()) return Open(fd, from);
  AtTheBound(fd, from, hops);
}

void Loop::AtTheBound(int fd, const tcp::endpoint& from, size_t hops) {
  Connection* longest = LongestWaiting();
  // Another loop's connection may have waited longer: the new socket goes there.
  Loop* other = hops < listener_.loop_count() ? listener_.LongestWaitingLoop(index_) : nullptr;
  if (other != nullptr && (longest == nullptr || other->oldest_waiting() < longest->waiting_from())) {
    listener_.books().SendInFlight();
    net::post(other->ioc_, [other, fd, from, hops] { other->TakeAtTheBound(fd, from, hops + 1); });
    return;
  }
  if (longest == nullptr) return Refuse(fd, from);
  // The one its client has kept waiting longest makes room: most often one that has not sent a
  // whole request, so that nothing it asked for is dropped.
  long held_back = 0;
  if (listener_.busy_log().Allow(Clock::now(), held_back)) {
    logging::Warn("{server} http: %d connections open, the most served at once: the connection from %v, "
                  "waiting longest %v, is closed for a new one%v",
                  static_cast<int>(listener_.books().connections()), longest->remote(),
                  longest->phase() == Phase::kReadingHead   ? "for a request"
                  : longest->phase() == Phase::kReadingBody ? "for its body"
                                                            : "for the client to read its reply",
                  HeldBackText(held_back));
  }
  auto keep_alive_until_closed = longest->shared_from_this();
  longest->Close(How::kForNewConnection);
  Open(fd, from);
}

Connection* Loop::LongestWaiting() const {
  const Clock::time_point waited_from = Clock::now() - listener_.options().timeouts.evictable_after;
  // A head waiting whose request bytes have come unread is passed over (its request is served);
  // a few, so that a flood costs no long search.
  Connection* c = first_waiting_;
  for (int passed = 0; c != nullptr && c->waiting_from() <= waited_from && passed < 8; ++passed) {
    if (c->phase() != Phase::kReadingHead || !c->RequestBytesWaiting()) return c;
    c = c->waiting_next_;
  }
  return nullptr;
}

void Loop::Open(int fd, const tcp::endpoint& from) {
  tcp::socket socket(ioc_);
  error_code ec;
  socket.assign(from.protocol(), fd, ec);
  std::shared_ptr<Connection> conn;
  if (!ec && !listener_.closing()) {
    try {
      conn = std::make_shared<Connection>(*this, std::move(socket), from);
    } catch (const std::exception& e) {
      listener_.LogFailure(std::string("panic accepting a connection: ") + e.what());
    }
  }
  if (!conn) {
    if (ec) ::close(fd);
    CloseSocket(socket, How::kDrain);
    listener_.books().ReleaseConnection();
    return;
  }
  connections_.emplace(conn.get(), conn);
  try {
    conn->Start();
  } catch (const std::exception& e) {
    listener_.LogFailure(std::string("panic accepting a connection: ") + e.what());
    conn->Close(How::kAtOnce);
  }
}

void Loop::Refuse(int fd, const tcp::endpoint& from) {
  long held_back = 0;
  if (listener_.busy_log().Allow(Clock::now(), held_back)) {
    logging::Warn("{server} http: %d connections open, the most served at once: the connection from %v "
                  "is answered 503%v",
                  static_cast<int>(listener_.books().connections()), EndpointText(from), HeldBackText(held_back));
  }
  const std::string& busy = BusyReply();
  if (::send(fd, busy.data(), busy.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
    // The client is gone or its buffer full: closed all the same.
  }
  tcp::socket socket(ioc_);
  error_code ec;
  socket.assign(from.protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    return;
  }
  CloseSocket(socket, How::kDrain);
}

}  // namespace verolin::server
