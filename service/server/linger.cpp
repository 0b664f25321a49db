#include "service/server/linger.h"

#include <sys/socket.h>

#include "service/server/listener.h"

namespace verolin::server {
namespace {

// How long a socket closed after its reply still takes in what the client sends.
constexpr auto kLinger = std::chrono::milliseconds(500);

}  // namespace

void ReadOut(int fd) {
  char sink[4096];
  for (int i = 0; i < 64 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
}

void Loop::Linger(tcp::socket s) {
  error_code ec;
  s.shutdown(tcp::socket::shutdown_send, ec);
  if (ec || listener.lingering++ >= listener.drain_bound) {
    // No room to wait: what has come is dropped now, so the close sends the reply, not a reset.
    if (!ec) --listener.lingering;
    ReadOut(s.native_handle());
    s.close(ec);
    return;
  }
  auto l = std::make_shared<Lingering>(std::move(s));
  l->timer.expires_after(kLinger);
  l->timer.async_wait([l](error_code e) {
    if (e) return;
    ReadOut(l->socket.native_handle());
    error_code ignored;
    l->socket.close(ignored);
  });
  Drain(l);
}

void Loop::Drain(const std::shared_ptr<Lingering>& l) {
  l->socket.async_read_some(net::buffer(discard), [this, l](error_code ec, size_t) {
    if (!ec) return Drain(l);
    l->timer.cancel();
    error_code ignored;
    l->socket.close(ignored);
    --listener.lingering;
  });
}

}  // namespace verolin::server
