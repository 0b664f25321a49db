// The head reader: bytes taken from the socket, fed to the parser, and the head's checks.

#include "service/server/head_reader.h"

#include <sys/socket.h>

#include <cerrno>
#include <limits>


namespace verolin::server {
namespace {

// The header limit of Go's server (1 MiB plus its read slack): a larger header gets 431.
constexpr size_t kMaxHeaderBytes = (1 << 20) + 4096;

}  // namespace

void HeadReader::Begin(Clock::time_point now) {
  parser.emplace();
  parser->header_limit(kMaxHeaderBytes);
  parser->body_limit(std::numeric_limits<std::uint64_t>::max());
  refusal = {};
  waiting_since = now;
  head_started.reset();
  if (buffer.size() > 0) head_started = waiting_since;
}

Parsed HeadReader::Refuse(int status, std::string text) {
  refusal = HeadCheck{status, std::move(text), true};
  return Parsed::kRefused;
}

Parsed HeadReader::Parse() {
  if (refusal.status != 0) return Parsed::kRefused;
  if (buffer.size() == 0) return Parsed::kMore;
  error_code ec;
  try {
    buffer.consume(parser->put(buffer.data(), ec));
  } catch (const std::length_error&) {
    // A field name or value beyond what a field holds (64 KiB).
    return Refuse(431, "431 Request Header Fields Too Large");
  } catch (const std::exception&) {
    return Refuse(400, "400 Bad Request");
  }
  if (ec == http::error::need_more) return Parsed::kMore;
  if (ec == http::error::header_limit) return Refuse(431, "431 Request Header Fields Too Large");
  if (ec || !parser->is_header_done()) return Refuse(400, "400 Bad Request");
  HeadCheck check = CheckParsedHead();
  if (check.status != 0) return Refuse(check.status, std::move(check.reply));
  close_after = check.close;
  return Parsed::kHead;
}

HeadCheck HeadReader::CheckParsedHead() {
  const auto& head = parser->get();
  size_t hosts = 0;
  std::vector<std::string_view> transfer_encodings;
  for (const auto& f : head) {
    if (f.name() == http::field::host) ++hosts;
    if (f.name() == http::field::transfer_encoding) transfer_encodings.push_back(f.value());
  }
  return CheckHead(head.version(), hosts, transfer_encodings, parser->chunked());
}

ssize_t HeadReader::Receive(int fd) {
  // Read here first, so that the buffer grows by what came: a new connection's small head then
  // takes a small allocation rather than a large one every time.
  char landing[kHeadReadSize];
  ssize_t n;
  do {
    n = ::recv(fd, landing, sizeof landing, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) Take(std::string_view(landing, static_cast<size_t>(n)), Clock::now());
  return n;
}

void HeadReader::Take(std::string_view bytes, Clock::time_point arrived) {
  buffer.commit(net::buffer_copy(buffer.prepare(bytes.size()), net::buffer(bytes.data(), bytes.size())));
  if (!head_started) head_started = arrived;
}

}  // namespace verolin::server
