#pragma once
// The blocking stream of the thread that answers a request (a worker or an accepting thread, the
// connection in kAnswering there): the connection's socket read and written without the loop,
// each wait through Listener::WaitFor, which Stop wakes.

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include "service/server/connection.h"

namespace verolin::server {

constexpr size_t kMostWriteParts = 16;

// The first pieces of `buffers` as the iovec array of one sendmsg; how many there are.
template <typename ConstBuffers>
size_t ToParts(const ConstBuffers& buffers, iovec (&parts)[kMostWriteParts]) {
  size_t count = 0;
  for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers) && count < kMostWriteParts; ++it) {
    net::const_buffer part = *it;
    parts[count++] = {const_cast<void*>(part.data()), part.size()};
  }
  return count;
}

// The connection's socket as a blocking stream for a worker: it reads what has come in and
// writes what the socket takes, and waits with poll for data or room until `deadline`. Once Stop
// began, it waits at most until the stop grace has passed, both from the stop and from
// `grace_from`.
struct WorkerStream {
  Connection& conn;
  Clock::time_point deadline;
  Clock::time_point grace_from = Clock::time_point::min();

  template <typename MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, error_code& ec) {
    net::mutable_buffer into = *net::buffer_sequence_begin(buffers);
    for (;;) {
      ssize_t n = ::recv(conn.fd, into.data(), into.size(), MSG_DONTWAIT);
      if (n == 0) ec = net::error::eof;
      if (n == 0 || Finished(n, POLLIN, ec)) return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
  }

  template <typename ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers, error_code& ec) {
    iovec parts[kMostWriteParts];
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = ToParts(buffers, parts);
    for (;;) {
      ssize_t n = ::sendmsg(conn.fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (Finished(n, POLLOUT, ec)) return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
  }

  // Declared for beast's stream traits only; never called.
  template <typename MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers);
  template <typename ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers);

 private:
  // Whether a call returning `n` is over: done, or failed for good (`ec` set); false when the
  // socket had nothing or no room and now has (try again).
  bool Finished(ssize_t n, short events, error_code& ec);
};

}  // namespace verolin::server
