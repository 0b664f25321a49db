// A connection on its loop: the moves between its phases, the wait for a head and its
// deadline, a request handed to the workers or answered on the loop, the reply written, and every
// end. The body's reading is in body_reading.cpp.

#include "service/server/connection.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include "common/errno_text.h"
#include "common/gofmt.h"
#include "common/log_text.h"
#include "logging/applog.h"
#include "service/server/books.h"
#include "service/server/event_loop.h"
#include "service/server/listen_socket.h"
#include "service/server/listener.h"

namespace verolin::server {
namespace {

// How long a socket closed after its reply still takes in what the client sends.
constexpr auto kLinger = std::chrono::milliseconds(500);

constexpr size_t kMostWriteParts = 16;

// The first pieces of `buffers` as the iovec array of one sendmsg; how many there are.
template <typename ConstBuffers>
size_t ToParts(const ConstBuffers& buffers, iovec (&parts)[kMostWriteParts]) {
  size_t count = 0;
  for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers) && count < kMostWriteParts;
       ++it) {
    net::const_buffer part = *it;
    parts[count++] = {const_cast<void*>(part.data()), part.size()};
  }
  return count;
}

// Reads and drops what the socket holds now.
void ReadOut(int fd) {
  char sink[4096];
  for (int i = 0; i < 64 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
}

}  // namespace

void CloseSocket(tcp::socket& socket, How how) {
  error_code ec;
  if (how != How::kAtOnce) {
    socket.shutdown(tcp::socket::shutdown_send, ec);
    ReadOut(socket.native_handle());
  }
  socket.close(ec);
}

Connection::Connection(Loop& loop, tcp::socket socket, const tcp::endpoint& from)
    : loop_(loop),
      listener_(loop.listener()),
      socket_(std::move(socket)),
      timer_(loop.ioc()),
      remote_(EndpointText(from)) {}

void Connection::MoveTo(Phase next) {
  // Waiting on the client: for a head, for the body, for room to write the reply.
  if (next == Phase::kReadingHead || next == Phase::kReadingBody || next == Phase::kWriting) {
    loop_.Touch(this);
  } else {
    loop_.StopWaiting(this);
  }
  phase_ = next;
}

void Connection::Start() {
  reader_.Begin(Clock::now());
  loop_.Touch(this);
  WaitForHead();
}

void Connection::OnReadable() {
  switch (phase_) {
    case Phase::kReadingHead:
      return ReadHead();
    case Phase::kReadingBody:
      if (!body_paused_) ReadBody();
      return;  // a paused body's bytes wait in the socket
    case Phase::kLingering:
      return Drain();
    default:
      return;  // what came waits for the phase that reads it
  }
}

void Connection::OnDeadline() {
  switch (phase_) {
    case Phase::kReadingHead:
      return OnHeadDeadline();
    case Phase::kReadingBody:
      return OnBodyDeadline();
    case Phase::kAtWorker:
      return OnQueueDeadline();
    case Phase::kWriting:
      return Close(How::kAtOnce);
    case Phase::kLingering:
      return Close(How::kDrain);
    default:
      return;
  }
}

void Connection::WaitReadable() {
  if (read_waiting_) return;
  read_waiting_ = true;
  socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
    self->read_waiting_ = false;
    if (self->phase_ == Phase::kClosed) return;
    if (ec) return self->Close(How::kAtOnce);
    try {
      self->OnReadable();
    } catch (const std::exception& e) {
      self->Fail(e.what());
    }
  });
}

void Connection::At(Clock::time_point when) {
  deadline_ = when;
  // A timer set for sooner looks again when it fires: a deadline that moves later (the idle bound
  // after each reply) costs no timer operation.
  if (when >= armed_at_) return;
  armed_at_ = when;
  timer_.expires_at(when);
  timer_.async_wait([self = shared_from_this(), when](error_code ec) {
    if (ec || self->phase_ == Phase::kClosed || self->armed_at_ != when) return;
    self->armed_at_ = Clock::time_point::max();
    if (self->deadline_ == Clock::time_point::max()) return;
    if (Clock::now() < self->deadline_) return self->At(self->deadline_);
    self->deadline_ = Clock::time_point::max();
    try {
      self->OnDeadline();
    } catch (const std::exception& e) {
      self->Fail(e.what());
    }
  });
}

void Connection::CancelDeadline() { deadline_ = Clock::time_point::max(); }

void Connection::WaitForHead() {
  if (listener_.closing()) return Close(How::kDrain);
  // What has come already is read first: a new connection's request has often arrived by then.
  ReadHead();
  if (phase_ == Phase::kReadingHead) At(server::HeadDeadline(listener_.options().timeouts, reader_.waiting_since,
                                                              reader_.head_started));
}

void Connection::ReadHead() {
  const bool started = reader_.head_started.has_value();
  for (bool socket_may_hold_more = true;;) {
    const Parsed parsed = reader_.Parse();
    if (parsed == Parsed::kHead) return OnHead();
    if (parsed == Parsed::kRefused) return SendPlain(reader_.refusal.status, reader_.refusal.reply);
    if (!socket_may_hold_more) break;
    const ssize_t n = reader_.Receive(socket_.native_handle());
    if (n == 0) return Close(How::kAtOnce);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Close(How::kAtOnce);
    if (n < 0) break;
    // A short read took all there was: what came is parsed without another read.
    socket_may_hold_more = static_cast<size_t>(n) == kHeadReadSize;
  }
  // The head's first byte: its own deadline from now.
  if (!started && reader_.head_started) {
    At(server::HeadDeadline(listener_.options().timeouts, reader_.waiting_since, reader_.head_started));
  }
  WaitReadable();
}

void Connection::OnHeadDeadline() {
  if (!reader_.head_started) {
    if (listener_.options().at_idle_bound) listener_.options().at_idle_bound();
    if (RequestBytesWaiting()) {
      // Idle to the bound, but a request came just now: that one is served.
      reader_.head_started = Clock::now();
      At(server::HeadDeadline(listener_.options().timeouts, reader_.waiting_since, reader_.head_started));
      return ReadHead();
    }
  }
  Close(How::kDrain);
}

bool Connection::RequestBytesWaiting() {
  int pending = 0;
  return ::ioctl(socket_.native_handle(), FIONREAD, &pending) == 0 && pending > 0;
}

void Connection::OnHead() {
  CancelDeadline();
  job_ = std::make_shared<Job>();
  if (std::optional<http::response<ReplyBody>> own = MakeRequest(*reader_.parser, remote_, reader_.head_started.value_or(Clock::now()), *job_)) {
    const bool whole = own->result() == http::status::ok && reader_.parser->is_done();
    return Send(std::move(*own), whole);
  }
  if (!reader_.parser->is_done()) return BeginBody();
  if (listener_.AnswersAtOnce(reader_.parser->get())) return AnswerOnLoop();
  Dispatch();
}

void Connection::Dispatch() {
  CancelDeadline();
  // Nothing is started once the stop began.
  if (listener_.closing()) return SendPlain(503, "503 Service Unavailable\n");
  MoveTo(Phase::kAtWorker);
  at_worker_.emplace(loop_.ioc().get_executor());
  net::io_context& ioc = loop_.ioc();
  std::shared_ptr<Job> job = job_;
  // The worker holds the job alone and posts back to the loop; the connection stays on the
  // loop's books meanwhile, so the pointer holds.
  Error err = listener_.workers().Run(
      [this, job, &ioc, &handler = listener_.handler()] {
        RunHandler(handler, *job);
        net::post(ioc, [this] { shared_from_this()->Answered(); });
      },
      &ticket_);
  if (!err) {
    // Waiting for a thread: answered 503 when none took it in time.
    if (ticket_ != 0) At(Clock::now() + listener_.options().timeouts.queue);
    return;
  }
  at_worker_.reset();
  if (listener_.closing()) return SendPlain(503, "503 Service Unavailable\n");
  long held_back = 0;
  if (listener_.failure_log().Allow(Clock::now(), held_back)) {
    logging::Error("{server} http: cannot start a thread for the connection from %v, closing it: %v%v", remote_,
                   LogText(err.message()), HeldBackText(held_back));
  }
  Close(How::kAtOnce);
}

void Connection::Answered() {
  at_worker_.reset();
  ticket_ = 0;
  if (job_->failure) return Fail(*job_->failure);
  const bool whole = reader_.parser->is_done() && !job_->body_error;
  // A body the handler left unread would be taken for the next request: close instead.
  Send(MakeReply(*job_, reader_.parser->get().version()), whole);
}

void Connection::OnQueueDeadline() {
  if (!listener_.workers().Withdraw(ticket_)) return;  // a thread took it meanwhile
  at_worker_.reset();
  ticket_ = 0;
  const Clock::time_point waited_from = Clock::now() - listener_.options().timeouts.queue;
  long held_back = 0;
  if (listener_.busy_log().Allow(Clock::now(), held_back)) {
    logging::Warn("{server} http: %d requests being answered, the most at once: the request from %v waited %v "
                  "for one to end and is answered 503%v",
                  static_cast<int>(listener_.options().max_requests), remote_,
                  FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - waited_from)),
                  HeldBackText(held_back));
  }
  SendPlain(503, "503 Service Unavailable\n");
}

void Connection::AnswerOnLoop() {
  MoveTo(Phase::kAnswering);
  RunHandler(listener_.handler(), *job_);
  Answered();
}

void Connection::SendPlain(int status, const std::string& text) { Send(PlainReply(status, text), false); }

void Connection::Send(http::response<ReplyBody> reply, bool exchange_whole) {
  CancelDeadline();
  keep_ = exchange_whole && reader_.parser->is_header_done() && reader_.parser->get().keep_alive() &&
          !reader_.close_after && !listener_.closing();
  reply_ = std::move(reply);
  reply_.keep_alive(keep_);
  if (keep_) reply_.set(http::field::keep_alive, KeepAliveText(listener_.options().timeouts.idle));
  MoveTo(Phase::kWriting);
  writing_.emplace(reply_);
  const auto now = Clock::now();
  write_deadline_ = now + listener_.options().timeouts.write;
  if (listener_.closing()) write_deadline_ = std::min(write_deadline_, listener_.StopBound(now));
  ContinueWrite();
}

void Connection::ContinueWrite() {
  const int fd = socket_.native_handle();
  while (!writing_->is_done()) {
    error_code ec;
    iovec parts[kMostWriteParts];
    msghdr message{};
    message.msg_iov = parts;
    writing_->next(ec, [&](error_code&, const auto& buffers) { message.msg_iovlen = ToParts(buffers, parts); });
    if (ec) return Close(How::kAtOnce);
    const ssize_t n = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The deadline is set only once the socket is full: most replies go at once.
      if (deadline_ != write_deadline_) At(write_deadline_);
      socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code ec) {
        if (self->phase_ != Phase::kWriting) return;
        if (ec) return self->Close(How::kAtOnce);
        self->ContinueWrite();
      });
      return;
    }
    if (n < 0) return Close(How::kAtOnce);
    writing_->consume(static_cast<size_t>(n));
    loop_.Touch(this);
  }
  Written();
}

void Connection::Written() {
  writing_.reset();
  reply_ = {};
  job_.reset();
  ReleaseBody();
  if (!keep_) return Close(How::kDrain);
  reader_.Begin(Clock::now());
  if (reader_.buffer.size() == 0) reader_.buffer.shrink_to_fit();  // a waiting connection holds no buffer
  MoveTo(Phase::kReadingHead);
  // With requests already buffered, posted rather than called: a client that sent many at once
  // is not answered by recursion.
  if (reader_.buffer.size() == 0) return WaitForHead();
  net::post(loop_.ioc(), [self = shared_from_this()] {
    if (self->phase_ == Phase::kReadingHead) self->WaitForHead();
  });
}

void Connection::Stop() {
  switch (phase_) {
    case Phase::kReadingHead:
      return Close(How::kDrain);
    case Phase::kReadingBody:
      return SendPlain(503, "503 Service Unavailable\n");
    case Phase::kAtWorker:
      // Still waiting for a thread: never started, answered now. Else it runs to its end.
      if (ticket_ != 0 && listener_.workers().Withdraw(ticket_)) {
        at_worker_.reset();
        ticket_ = 0;
        SendPlain(503, "503 Service Unavailable\n");
      }
      return;
    case Phase::kWriting:
      if (write_deadline_ > listener_.StopBound(Clock::time_point::min())) {
        write_deadline_ = listener_.StopBound(Clock::time_point::min());
        At(write_deadline_);
      }
      return;
    default:
      return;  // it lingers its short while
  }
}

void Connection::Drain() {
  for (;;) {
    const ssize_t n = ::recv(socket_.native_handle(), loop_.discard().data(), loop_.discard().size(), MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return WaitReadable();
    if (n < 0 && errno == EINTR) continue;
    return Close(How::kAtOnce);
  }
}

void Connection::Close(How how) {
  // A request with the workers holds the connection until its reply is back.
  if (phase_ == Phase::kClosed || (phase_ == Phase::kAtWorker && at_worker_)) return;
  Books& books = listener_.books();
  CancelDeadline();
  armed_at_ = Clock::time_point::max();
  timer_.cancel();  // what it holds goes now
  ReleaseBody();
  at_worker_.reset();
  if (phase_ == Phase::kLingering) {
    CloseSocket(socket_, how);
    books.ReleaseDraining();
  } else if (how != How::kAtOnce && books.TakeDraining()) {
    // Its slot goes (to the new connection, for kForNewConnection); the socket drains.
    if (how != How::kForNewConnection) books.ReleaseConnection();
    MoveTo(Phase::kLingering);
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    At(Clock::now() + kLinger);
    return Drain();
  } else {
    CloseSocket(socket_, how);
    if (how != How::kForNewConnection) books.ReleaseConnection();
  }
  MoveTo(Phase::kClosed);
  job_.reset();
  loop_.Forget(this);
}

void Connection::Fail(const std::string& what) {
  listener_.LogFailure("panic serving the connection from " + remote_ + ": " + what);
  Close(How::kAtOnce);
}

}  // namespace verolin::server
