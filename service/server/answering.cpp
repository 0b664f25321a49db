// A connection answered off its loop: kQueued for a worker (past the bound, until one is free or
// the queue's deadline), or kAnswering on the accepting thread that took it (kAccepted, kParked
// there between requests) or on a worker; the reply written through the blocking stream, a next
// request that comes at once served on the same thread, and kHandedToLoop otherwise.

#include <poll.h>
#include <unistd.h>

#include "common/gofmt.h"
#include "common/log_text.h"
#include "logging/applog.h"
#include "service/server/blocking_stream.h"
#include "service/server/listener.h"

namespace verolin::server {

bool Connection::ToWorker() {
  MoveTo(Phase::kQueued);
  auto self = shared_from_this();
  const auto now = Clock::now();
  Error err = listener.workers.Run([self] { self->Serve(AfterReply::kWaitHere); }, now + listener.options.timeouts.queue,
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
  MoveTo(Phase::kHandedToLoop);
  net::post(loop.ioc, [self = shared_from_this()] {
    if (self->BackOnLoop()) self->SendPlain(503, "503 Service Unavailable\n");
  });
}

bool Connection::ServeAccepted(size_t thread) {
  // Its request is on its way: it most often comes within moments of the connection.
  BeginNextHeadWait();
  switch (NextHeadSoFar(ReadFrom::kBufferAndSocket)) {
    case Next::kClientLeft:
      End(How::kOffLoop);  // the client left before asking anything
      return false;
    case Next::kToLoop:
      HandToLoop();
      return false;
    case Next::kHead:
      return AnswerOnAcceptingThread(thread);
    case Next::kWait:
      break;
  }
  MoveTo(Phase::kParked);
  return true;
}

bool Connection::AnswerOnAcceptingThread(size_t thread) {
  if (listener.LeaveAccepting(thread)) {
    const bool parked = Serve(AfterReply::kPark);
    listener.BackToAccepting(thread);
    return parked;
  }
  if (!ToWorker()) End(How::kOffLoop);
  return false;
}

void Connection::BeginNextHeadWait() { next_head_until = Clock::now() + kNextRequestWait; }

Connection::Next Connection::NextHeadSoFar(ReadFrom from) {
  if (Next next = NextFrom(ReadHeadNow(from)); next != Next::kWait) return next;
  return Clock::now() >= next_head_until ? Next::kToLoop : Next::kWait;
}

Connection::Next Connection::NextHead() {
  BeginNextHeadWait();
  for (ReadFrom from = ReadFrom::kBuffer;; from = ReadFrom::kBufferAndSocket) {
    if (Next next = NextHeadSoFar(from); next != Next::kWait) return next;
    if (!listener.WaitFor(fd, POLLIN, next_head_until, Clock::time_point::min())) return Next::kToLoop;
  }
}

bool Connection::Serve(AfterReply after) {
  auto self = shared_from_this();
  MoveTo(Phase::kAnswering);
  error_code written;
  try {
    Next next = Next::kToLoop;
    do {
      MakeReply();
      const auto now = Clock::now();
      WorkerStream stream{*this, now + listener.options.timeouts.write, now};
      http::write(stream, reply, written);
      reply = {};
      if (written || !Kept()) break;
      reader.Begin(Clock::now());
      if (after == AfterReply::kPark) {
        // Only a next request sent with the last is taken now; the thread waits for the rest
        // together with new connections.
        BeginNextHeadWait();
        next = NextHeadSoFar(ReadFrom::kBuffer);
        if (next == Next::kWait) {
          MoveTo(Phase::kParked);
          return true;
        }
      } else if (listener.workers.AnyWaiting()) {
        // Requests wait for a thread: this connection's next one queues behind them rather than
        // keeping the thread, so that they are served in the order they came.
        next = Next::kToLoop;
      } else {
        next = NextHead();
      }
      if (next == Next::kClientLeft) {
        End(How::kOffLoop);
        return false;
      }
    } while (next == Next::kHead);
  } catch (const std::exception& e) {
    std::string what = e.what();
    MoveTo(Phase::kHandedToLoop);
    net::post(loop.ioc, [self, what] {
      if (self->BackOnLoop()) self->Fail(what);
    });
    return false;
  }
  MoveTo(Phase::kHandedToLoop);
  net::post(loop.ioc, [self, written] {
    if (self->BackOnLoop()) self->Replied(written);
  });
  return false;
}

}  // namespace verolin::server
