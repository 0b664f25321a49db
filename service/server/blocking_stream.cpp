/*
 * Finishes WorkerStream's non-blocking socket calls and runs the waits behind them. Finished sorts
 * a call's result into done, failed or try again, and waits in Listener::WaitFor when the socket
 * had nothing or no room. WaitFor polls the socket together with stop_fd, so Stop wakes it, and
 * once closing it cuts the deadline to StopBound.
 */
#include "service/server/blocking_stream.h"

#include <poll.h>

#include "service/server/deadlines.h"
#include "service/server/listener.h"

namespace verolin::server {

bool WorkerStream::Finished(ssize_t n, short events, error_code& ec) {
  if (n >= 0) {
    ec = {};
    return true;
  }
  // Interrupted before anything moved: the call is simply made again, with no wait.
  if (errno == EINTR) return false;
  if (errno != EAGAIN && errno != EWOULDBLOCK) {
    ec.assign(errno, boost::system::system_category());
    return true;
  }
  // True means ready or a poll error, and the retried call reports its own outcome; false means
  // the deadline or stop bound passed.
  if (conn.listener.WaitFor(conn.fd, events, deadline, grace_from)) return false;
  ec = beast::error::timeout;
  return true;
}

Clock::time_point Listener::StopBound(Clock::time_point grace_from) const {
  return server::StopBound(options.timeouts, stop_grace_end, grace_from);
}

bool Listener::WaitFor(int fd, short events, Clock::time_point deadline, Clock::time_point grace_from) {
  for (;;) {
    const bool stopping = closing;
    if (stopping && fd == kNoSocket) return false;
    const Clock::time_point until = stopping ? std::min(deadline, StopBound(grace_from)) : deadline;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now());
    if (left <= std::chrono::nanoseconds::zero()) return false;
    pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    timespec wait{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
    // While stopping, only the socket is polled, since the stop bound already caps the wait.
    int ready = ::ppoll(fds, stopping ? 1 : 2, &wait, nullptr);
    if (ready < 0 && errno != EINTR) return true;  // the next call on the socket tells what failed
    if (ready > 0 && fds[0].revents != 0) return true;
    // Timed out, or Stop began: the deadline is looked at again.
  }
}

}  // namespace verolin::server
