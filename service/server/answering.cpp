// A connection answered off its loop: handed to a worker (waiting for one past the bound), or
// answered on the accepting thread that took it; the reply written through the blocking stream,
// and a next request that comes at once served on the same thread.

#include <poll.h>
#include <unistd.h>

#include "common/gofmt.h"
#include "common/log_text.h"
#include "logging/applog.h"
#include "service/server/blocking_stream.h"
#include "service/server/listener.h"

namespace verolin::server {

bool Connection::ToWorker() {
  auto self = shared_from_this();
  const auto now = Clock::now();
  Error err = listener.workers.Run([self] { self->Serve(); }, now + listener.options.timeouts.queue,
                                   [self, now] { self->GaveUpWaiting(now); });
  if (!err) return true;
  long held_back = 0;
  if (listener.failure_log.Allow(Clock::now(), held_back)) {
    logging::Error("{server} http: cannot start a thread for the connection from %v, closing it: %v%v", remote,
                  LogText(err.message()), HeldBackText(held_back));
  }
  return false;
}

void Connection::GaveUpWaiting(Clock::time_point waited_from) {
  long held_back = 0;
  if (listener.busy_log.Allow(Clock::now(), held_back)) {
    logging::Warn("{server} http: %d requests being answered, the most at once: the request from %v waited %v "
                  "for one to end and is answered 503%v",
                  static_cast<int>(listener.options.max_requests), remote,
                  FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - waited_from)),
                  HeldBackText(held_back));
  }
  net::post(loop.ioc, [self = shared_from_this()] {
    if (self->BackOnLoop()) self->SendPlain(503, "503 Service Unavailable\n");
  });
}

bool Connection::ServeAccepted(size_t thread) {
  Parsed parsed = Parsed::kMore;
  bool failed = false;  // a failure the loop meets too
  for (;;) {
    ssize_t n = ReceiveHeadBytes();
    if (n == 0) {
      EndOnWorker();  // the client left before asking anything
      return false;
    }
    failed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
    if (n < 0) break;  // nothing more yet, or that failure
    parsed = ParseBuffered();
    if (parsed != Parsed::kMore || static_cast<size_t>(n) < kHeadReadSize) break;
  }
  if (listener.closing || failed || parsed == Parsed::kRefused) {
    HandToLoop();
    return false;
  }
  if (parsed == Parsed::kHead) return AnswerOnAcceptingThread(thread);
  // Its request is on its way: it most often comes within moments of the connection.
  parked_until = Clock::now() + kNextRequestWait;
  return true;
}

bool Connection::AnswerOnAcceptingThread(size_t thread) {
  if (listener.LeaveAccepting(thread)) {
    const bool parked = Serve(true);
    listener.BackToAccepting(thread);
    return parked;
  }
  if (!ToWorker()) EndOnWorker();
  return false;
}

Connection::Next Connection::WhileParked(bool readable) {
  if (readable) {
    ssize_t n = ReceiveHeadBytes();
    if (n == 0) return Next::kClientLeft;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Next::kToLoop;
    if (Next next = BufferedNext(); next != Next::kWait) return next;
  }
  return listener.closing || Clock::now() >= parked_until ? Next::kToLoop : Next::kWait;
}

void Connection::EndOnWorker() {
  ::close(fd);
  loop.Remove(this, true);
  closed = true;
  work.reset();
}

Connection::Next Connection::NextHead() {
  const auto end = Clock::now() + kNextRequestWait;
  for (;;) {
    if (Next next = BufferedNext(); next != Next::kWait) return next;
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - Clock::now());
    if (left <= std::chrono::nanoseconds::zero()) return Next::kToLoop;
    pollfd wanted{fd, POLLIN, 0};
    timespec wait{0, static_cast<long>(left.count())};
    if (::ppoll(&wanted, 1, &wait, nullptr) <= 0) return Next::kToLoop;
    ssize_t n = ReceiveHeadBytes();
    if (n == 0) return Next::kClientLeft;
    if (n < 0) return Next::kToLoop;  // a failure the loop sees too, or nothing after all
  }
}

bool Connection::Serve(bool park) {
  auto self = shared_from_this();
  bool keep_alive = false;
  error_code written;
  try {
    Next next = Next::kToLoop;
    do {
      keep_alive = MakeReply();
      const auto now = Clock::now();
      WorkerStream stream{*this, now + listener.options.timeouts.write, now};
      http::write(stream, reply, written);
      reply = {};
      if (written || !keep_alive) break;
      BeginHead();
      if (park) {
        // Only a next request sent with the last is taken now; the thread waits for the rest
        // together with new connections.
        next = BufferedNext();
        if (next == Next::kWait) {
          parked_until = Clock::now() + kNextRequestWait;
          return true;
        }
      } else {
        next = NextHead();
      }
      if (next == Next::kClientLeft) {
        EndOnWorker();
        return false;
      }
    } while (next == Next::kHead);
  } catch (const std::exception& e) {
    std::string what = e.what();
    net::post(loop.ioc, [self, what] {
      if (self->BackOnLoop()) self->Fail(what);
    });
    return false;
  }
  net::post(loop.ioc, [self, written, keep_alive] {
    if (self->BackOnLoop()) self->Replied(written, keep_alive);
  });
  return false;
}

}  // namespace verolin::server
