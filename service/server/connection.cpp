// A connection's phases and the moves between them, and the connection on its event loop
// (kWaitingForHead, kWritingOnLoop, and kAnswering for a request answered at once): the wait for a
// head and its deadline, a request handed to a worker, a reply the loop writes, and every end.

#include "service/server/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cassert>

#include "service/server/blocking_stream.h"
#include "service/server/exchange.h"
#include "service/server/listen_socket.h"
#include "service/server/listener.h"

namespace verolin::server {
namespace {

// The moves a connection may make, from each phase.
[[maybe_unused]] bool MayMove(Phase from, Phase to) {
  switch (from) {
    case Phase::kAccepted:
    case Phase::kParked:
      return to == Phase::kParked || to == Phase::kAnswering || to == Phase::kQueued || to == Phase::kHandedToLoop ||
             to == Phase::kEnded;
    case Phase::kWaitingForHead:
      return to == Phase::kQueued || to == Phase::kAnswering || to == Phase::kWritingOnLoop || to == Phase::kEnded;
    case Phase::kQueued:
      return to == Phase::kAnswering || to == Phase::kHandedToLoop || to == Phase::kEnded;
    case Phase::kAnswering:
      return to == Phase::kParked || to == Phase::kWritingOnLoop || to == Phase::kHandedToLoop || to == Phase::kEnded;
    case Phase::kWritingOnLoop:
      return to == Phase::kWaitingForHead || to == Phase::kEnded;
    case Phase::kHandedToLoop:
      return to == Phase::kWaitingForHead || to == Phase::kWritingOnLoop || to == Phase::kEnded;
    case Phase::kEnded:
      return false;
  }
  return false;
}

// Whether the loop runs only while the connection is held there.
bool OnLoop(Phase phase) {
  return phase == Phase::kWaitingForHead || phase == Phase::kWritingOnLoop || phase == Phase::kEnded;
}

}  // namespace

Connection::Connection(Loop& l, int accepted_fd, const tcp::endpoint& from)
    : loop(l),
      listener(l.listener),
      socket(l.ioc),
      fd(accepted_fd),
      protocol(from.protocol()),
      timer(l.ioc),
      remote(EndpointText(from)),
      phase_(Phase::kAccepted) {}

// `accepted.socket` is on the loop's executor already.
Connection::Connection(Loop& l, Accepted accepted) : Connection(l, accepted.socket.native_handle(), accepted.from) {
  socket = std::move(accepted.socket);
  phase_ = Phase::kWaitingForHead;
}

// Only the loop can drop the last reference to a connection that has not ended (a handler that
// threw before it could end it); take it off the books there.
Connection::~Connection() {
  if (Ended()) return;
  MoveTo(Phase::kEnded);
  loop.Remove(this, true);
}

void Connection::MoveTo(Phase next) {
  const Phase now = phase();
  assert(MayMove(now, next));
  if (now == Phase::kWaitingForHead) --loop.waiting;
  if (next == Phase::kWaitingForHead) ++loop.waiting;
  if (OnLoop(next)) {
    work.reset();
  } else if (!work) {
    work.emplace(loop.ioc.get_executor());
  }
  phase_.store(next, std::memory_order_release);
}

void Connection::WaitForHead() {
  if (listener.closing) return End(How::kDrain);
  // What has come already is read first: a new connection's request has often arrived by then.
  if (ReadHead()) return;
  ArmHeadDeadline();
  WaitReadable();
}

bool Connection::ReadHead() {
  switch (ReadHeadNow(ReadFrom::kBufferAndSocket)) {
    case HeadRead::kHead:
      AnswersAtOnce() ? AnswerOnLoop() : Dispatch();
      return true;
    case HeadRead::kRefused:
      SendPlain(reader.refusal.status, reader.refusal.reply);
      return true;
    case HeadRead::kMore:
      return false;
    case HeadRead::kClientLeft:
    case HeadRead::kFailed:
      End(How::kAtOnce);
      return true;
  }
  return true;
}

void Connection::WaitReadable() {
  socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
    try {
      self->OnReadable(ec);
    } catch (const std::exception& e) {
      self->Fail(e.what());
    }
  });
}

void Connection::OnReadable(error_code ec) {
  if (phase() != Phase::kWaitingForHead) return;
  if (ec) return End(How::kAtOnce);
  const bool started = reader.head_started.has_value();
  if (ReadHead()) return;
  if (!started && reader.head_started) ArmHeadDeadline();  // the head's first byte: its own deadline now
  WaitReadable();
}

void Connection::ArmHeadDeadline() {
  At(HeadDeadline(), [this] { OnHeadDeadline(); });
}

void Connection::OnHeadDeadline() {
  if (phase() != Phase::kWaitingForHead) return;
  if (!reader.head_started) {
    if (listener.options.at_idle_bound) listener.options.at_idle_bound();
    if (RequestBytesWaiting()) {
      // Idle to the bound, but a request came just now: that one is served.
      reader.head_started = Clock::now();
      return ArmHeadDeadline();
    }
  }
  End(How::kDrain);
}

void Connection::BeginServing() {
  ++deadline_id;
  timer.cancel();
}

void Connection::Dispatch() {
  BeginServing();
  error_code ec;
  socket.release(ec);
  if (!ToWorker() && BackOnLoop()) End(How::kAtOnce);
}

void Connection::AnswerOnLoop() {
  BeginServing();
  MoveTo(Phase::kAnswering);
  try {
    MakeReply();
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  WriteOnLoop();
}

void Connection::HandToLoop() {
  MoveTo(Phase::kHandedToLoop);
  net::post(loop.ioc, [self = shared_from_this()] {
    if (self->BackOnLoop()) self->WaitOnLoop();
  });
}

bool Connection::BackOnLoop() {
  if (socket.is_open()) return true;
  error_code ec;
  socket.assign(protocol, fd, ec);
  if (!ec) return true;
  ::close(fd);
  TakeOffBooks(How::kAtOnce);
  return false;
}

void Connection::SendPlain(int status, const std::string& text) {
  reply = PlainReply(status, text);
  DecideAfterExchange(false);
  WriteOnLoop();
}

void Connection::WriteOnLoop() {
  MoveTo(Phase::kWritingOnLoop);
  writing.emplace(reply);
  const auto now = Clock::now();
  write_deadline = now + listener.options.timeouts.write;
  if (listener.closing) write_deadline = std::min(write_deadline, listener.StopBound(now));
  At(write_deadline, [this] { End(How::kAtOnce); });
  ContinueWrite();
}

void Connection::ContinueWrite() {
  while (!writing->is_done()) {
    error_code ec;
    iovec parts[kMostWriteParts];
    msghdr message{};
    message.msg_iov = parts;
    writing->next(ec, [&](error_code&, const auto& buffers) { message.msg_iovlen = ToParts(buffers, parts); });
    if (ec) return End(How::kAtOnce);
    ssize_t n = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      socket.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code ec) {
        if (self->Ended()) return;
        if (ec) return self->End(How::kAtOnce);
        self->ContinueWrite();
      });
      return;
    }
    if (n < 0) return End(How::kAtOnce);
    writing->consume(static_cast<size_t>(n));
  }
  writing.reset();
  reply = {};
  if (Kept()) reader.Begin(Clock::now());
  // Posted, not called: a client that sent many requests at once is not answered by recursion.
  net::post(loop.ioc, [self = shared_from_this()] { self->Replied({}); });
}

void Connection::Replied(error_code ec) {
  if (Ended()) return;
  if (ec) return End(How::kAtOnce);
  if (!Kept()) return End(How::kDrain);
  WaitOnLoop();
}

void Connection::WaitOnLoop() {
  if (reader.buffer.size() == 0) reader.buffer.shrink_to_fit();  // a waiting connection holds no buffer
  MoveTo(Phase::kWaitingForHead);
  WaitForHead();
}

bool Connection::TakeOffBooks(How how) {
  if (Ended()) return false;
  MoveTo(Phase::kEnded);
  ++deadline_id;
  timer.cancel();
  error_code ignored;
  socket.cancel(ignored);
  loop.Remove(this, how != How::kForNewConnection);
  return true;
}

void Connection::End(How how) {
  if (how == How::kOffLoop) {
    if (Ended()) return;
    // The socket was never handed (back) to the loop: this thread holds the descriptor alone.
    ::close(fd);
    MoveTo(Phase::kEnded);
    loop.Remove(this, true);
    return;
  }
  if (!TakeOffBooks(how)) return;
  if (how != How::kAtOnce) return loop.Linger(std::move(socket));
  error_code ec;
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

void Connection::Fail(const std::string& what) {
  listener.LogFailure("panic serving the connection from " + remote + ": " + what);
  End(How::kAtOnce);
}

}  // namespace verolin::server
