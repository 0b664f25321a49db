// A connection's body, read on its loop into memory before any handler sees it: up to one byte
// past the live body limit (the handler then finds it too large, and the rest is never read), with
// the body's read deadline and minimum rate on the connection's timer, 100 Continue sent first
// when the client waits for it, and a pause while the bodies in memory are at their bound.

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "common/errno_text.h"
#include "service/server/books.h"
#include "service/server/connection.h"
#include "service/server/listen_socket.h"
#include "service/server/listener.h"

namespace verolin::server {
namespace {

// The most body bytes taken at once: few reads for a large body, little held for a small one.
constexpr size_t kBodyPiece = 64 << 10;
// How long a body waits for room under the bound of bodies in memory before it looks again.
constexpr auto kBodyPause = std::chrono::milliseconds(20);

const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

void Connection::BeginBody() {
  MoveTo(Phase::kReadingBody);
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
  const uint64_t limit = static_cast<uint64_t>(std::max<int64_t>(0, listener_.BodyLimit()));
  for (;;) {
    if (parser.is_done() || body.size() > limit) return Dispatch();
    size_t room = static_cast<size_t>(std::min<uint64_t>(kBodyPiece, limit + 1 - body.size()));
    if (const auto left = parser.content_length_remaining()) room = static_cast<size_t>(std::min<uint64_t>(room, *left));
    if (!TakeBodyBytes(room)) {
      // No room in memory: this body waits a moment, its deadlines held meanwhile.
      body_paused_ = true;
      paused_at_ = Clock::now();
      return At(paused_at_ + kBodyPause);
    }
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
    body_held_ -= room - got;
    listener_.books().ReleaseBodyBytes(room - got);
    body_bytes_ += got;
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
    body_paused_ = false;
    body_started_ += now - paused_at_;  // a wait the server made is not the client's slowness
    return ReadBody();
  }
  if (body_deadline_.TooSlowAt(now) && !listener_.closing()) {
    // The client holds a connection it does not use: it is told, and the connection ends.
    return SendPlain(408, "408 Request Timeout");
  }
  job_->body_error = Error::New("i/o timeout");
  Dispatch();
}

bool Connection::TakeBodyBytes(size_t bytes) {
  if (!listener_.books().TakeBodyBytes(bytes)) return false;
  body_held_ += bytes;
  return true;
}

void Connection::ReleaseBody() {
  listener_.books().ReleaseBodyBytes(body_held_);
  body_held_ = 0;
}

}  // namespace verolin::server
