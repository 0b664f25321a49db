// A connection's body, read on its loop into memory before any handler sees it: up to one byte
// past the live body limit (the handler then finds it too large, and the rest is never read), with
// the body's read deadline and minimum rate on the connection's timer, and 100 Continue sent first
// when the client waits for it. Before its first byte is read, a body takes the room it may need
// (its Content-Length, else the limit) under the bound of bodies in memory; without room it waits
// on its loop, costing no thread, until another body gives its room back, for Timeouts::queue at
// most (then 503). So a body once begun always has the room to end.

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "common/errno_text.h"
#include "common/gofmt.h"
#include "logging/applog.h"
#include "service/server/log_limiter.h"
#include "service/server/event_loop.h"
#include "service/server/books.h"
#include "service/server/connection.h"
#include "service/server/listen_socket.h"
#include "service/server/listener.h"

namespace verolin::server {
namespace {

// The most body bytes taken at once: few reads for a large body, little held for a small one.
constexpr size_t kBodyPiece = 64 << 10;

const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

uint64_t Connection::BodyLimit() const {
  return static_cast<uint64_t>(std::max<int64_t>(0, listener_.BodyLimit()));
}

void Connection::BeginBody() {
  MoveTo(Phase::kReadingBody);
  const uint64_t most = BodyLimit() + 1;
  const auto length = reader_.parser->content_length();
  const size_t wanted = static_cast<size_t>(length ? std::min<uint64_t>(*length, most) : most);
  body_held_ = wanted;
  if (listener_.books().TakeBodyBytes(wanted)) return StartReadingBody();
  body_paused_ = true;  // `body_held_` is what it waits to take; it waits on the server, not the client
  loop_.StopWaiting(this);
  At(Clock::now() + listener_.options().timeouts.queue);
  loop_.WaitForBodyRoom(shared_from_this());
}

bool Connection::ResumeBody() {
  if (phase_ != Phase::kReadingBody || !body_paused_) return true;
  if (!listener_.books().TakeBodyBytes(body_held_)) return false;
  body_paused_ = false;
  CancelDeadline();
  loop_.Touch(this);
  StartReadingBody();
  return true;
}

void Connection::StartReadingBody() {
  body_started_ = Clock::now();
  body_bytes_ = 0;
  const auto& head = reader_.parser->get();
  // An HTTP/1.0 client cannot know 100 Continue: its Expect is ignored.
  if (head.version() >= 11 && beast::iequals(head[http::field::expect], "100-continue")) {
    const ssize_t n = ::send(socket_.native_handle(), kContinue, sizeof kContinue - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n != static_cast<ssize_t>(sizeof kContinue - 1)) return Close(How::kAtOnce);
  }
  ReadBody();
}

void Connection::ReadBody() {
  auto& parser = *reader_.parser;
  std::string& body = job_->body;
  // Within the room taken: the limit may have fallen since.
  const uint64_t limit = std::min<uint64_t>(BodyLimit(), body_held_ - 1);
  for (;;) {
    if (parser.is_done() || body.size() > limit) return Dispatch();
    size_t room = static_cast<size_t>(std::min<uint64_t>(kBodyPiece, limit + 1 - body.size()));
    if (const auto left = parser.content_length_remaining()) room = static_cast<size_t>(std::min<uint64_t>(room, *left));
    const size_t before = body.size();
    body.resize(before + room);
    parser.get().body().data = body.data() + before;
    parser.get().body().size = room;
    parser.get().body().more = true;
    error_code ec = http::error::need_more;
    size_t consumed = 0;
    if (reader_.buffer.size() > 0) {
      ec = {};
      try {
        consumed = parser.put(reader_.buffer.data(), ec);
      } catch (const std::length_error&) {
        ec = http::error::header_limit;  // a trailer field beyond what a field holds
      }
      reader_.buffer.consume(consumed);
    }
    const size_t got = room - parser.get().body().size;
    body.resize(before + got);
    body_bytes_ += got;
    if (got > 0) loop_.Touch(this);
    if (ec == http::error::need_buffer || (!ec && (consumed > 0 || got > 0 || parser.is_done()))) continue;
    if (ec && ec != http::error::need_more) {
      job_->body_error = Error::New(ec == http::error::header_limit ? "http: request trailer too large"
                                    : ec == http::error::partial_message ? "unexpected EOF"
                                                                         : ErrorText(ec));
      return Dispatch();
    }
    const ssize_t n = reader_.Receive(socket_.native_handle());
    if (n > 0) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      job_->body_error = Error::New(n == 0 ? std::string("unexpected EOF") : ErrnoText(errno));
      return Dispatch();
    }
    body_deadline_ = BodyReadDeadlineAt(listener_.options().timeouts, body_started_, body_bytes_, Clock::now());
    At(body_deadline_.at());
    return WaitReadable();
  }
}

void Connection::OnBodyDeadline() {
  const auto now = Clock::now();
  if (body_paused_) {
    // No room came for it in time: it was never read, and is answered as a request no thread took.
    body_paused_ = false;
    body_held_ = 0;
    long held_back = 0;
    if (listener_.busy_log().Allow(now, held_back)) {
      logging::Warn("{server} http: the bodies in memory are at their bound: the request from %v waited %v for "
                    "room and is answered 503%v",
                    remote_,
                    FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(listener_.options().timeouts.queue)),
                    HeldBackText(held_back));
    }
    return SendPlain(503, "503 Service Unavailable\n");
  }
  if (body_deadline_.TooSlowAt(now) && !listener_.closing()) {
    // The client holds a connection it does not use: it is told, and the connection ends.
    return SendPlain(408, "408 Request Timeout");
  }
  job_->body_error = Error::New("i/o timeout");
  Dispatch();
}

void Connection::ReleaseBody() {
  if (body_paused_) {
    body_paused_ = false;  // it took nothing yet
  } else {
    listener_.books().ReleaseBodyBytes(body_held_);
  }
  body_held_ = 0;
}

}  // namespace verolin::server
