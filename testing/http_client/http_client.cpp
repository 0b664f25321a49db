/*
 * A blocking HTTP/1.1 client over one IPv4 TCP socket. Send builds the request text and Exchange
 * connects if needed, writes the request, then parses the reply head and a body of Content-Length
 * bytes. The socket and buffered_ persist across calls, so a kept connection serves later
 * requests. Any failure goes through Close, which drops the socket along with its leftover bytes,
 * and the next Send reconnects.
 */
#include "testing/http_client/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>

namespace verolin::testkit {

HttpClient::~HttpClient() { Close(); }

// Setting fd_ to -1 makes the next Exchange reconnect. Buffered bytes belong to the closed
// connection, so they go too.
void HttpClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffered_.clear();
}

Error HttpClient::Connect() {
  // host_ must be a dotted IPv4 literal: inet_pton does no name lookup, so a host name fails with
  // "bad address".
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return Error::New(std::string("socket: ") + std::strerror(errno));
  timeval tv{};
  // The millisecond time-out is split into seconds and microseconds, so 2500 ms gives 2 s and
  // 500000 us. It bounds each recv and send, not the whole exchange.
  tv.tv_sec = static_cast<time_t>(timeout_.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout_.count() % 1000) * 1000);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port_);
  if (::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr) != 1) {
    Close();
    return Error::New("bad address " + host_);
  }
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // The message takes errno before Close, whose close call could change it.
    Error err = Error::New(std::string("connect: ") + std::strerror(errno));
    Close();
    return err;
  }
  return {};
}

Result<HttpReply> HttpClient::Send(const std::string& method, const std::string& target,
                                   const std::string& body, const std::string& content_type,
                                   const Fields& fields) {
  std::string request = method + " " + target + " HTTP/1.1\r\n";
  // A Host among the fields stands in for the address (a browser sends the page's name).
  bool own_host = std::any_of(fields.begin(), fields.end(), [](const auto& f) { return f.first == "Host"; });
  if (!own_host) request += "Host: " + host_ + "\r\n";
  // Content-Type and Content-Length are written only for POST.
  if (method == "POST") {
    if (!content_type.empty()) request += "Content-Type: " + content_type + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  for (const auto& [name, value] : fields) request += name + ": " + value + "\r\n";
  request += "\r\n" + body;
  // Taken before the exchange: only a connection that was already open may be retried, so a fresh
  // one that fails is not tried again.
  bool reused = fd_ >= 0;
  bool closed_unanswered = false;
  Result<HttpReply> reply = Exchange(request, closed_unanswered);
  // The service closes a kept connection that stays idle a while; a request sent on it just then
  // finds it closed before any byte of a reply, and was never served: once more on a new one.
  if (!reply.ok() && reused && closed_unanswered) reply = Exchange(request, closed_unanswered);
  return reply;
}

Result<HttpReply> HttpClient::Exchange(const std::string& request, bool& closed_unanswered) {
  bool answered = false;
  // Counts as closed by the peer only if no reply byte has come yet and the error is end of
  // stream, reset or broken pipe. A time-out leaves it false.
  auto closed = [&](int err) { closed_unanswered = !answered && (err == 0 || err == ECONNRESET || err == EPIPE); };
  if (fd_ < 0) {
    if (Error err = Connect()) return err;
  }
  for (size_t sent = 0; sent < request.size();) {
    // With MSG_NOSIGNAL, writing to a closed peer gives EPIPE instead of raising SIGPIPE, which by
    // default would end the process.
    ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      closed(errno);
      Close();
      return Error::New(std::string("send: ") + std::strerror(errno));
    }
    sent += static_cast<size_t>(n);
  }

  auto fill = [&]() -> Error {
    char buf[16384];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0) {
      closed(errno);
      return Error::New(std::string("recv: ") + std::strerror(errno));
    }
    if (n == 0) {
      closed(0);
      return Error::New("connection closed");
    }
    answered = true;
    buffered_.append(buf, static_cast<size_t>(n));
    return {};
  };
  size_t head_end;
  // Reads until the blank line that ends the head. Bytes left over from an earlier reply are
  // searched first.
  while ((head_end = buffered_.find("\r\n\r\n")) == std::string::npos) {
    if (Error err = fill()) {
      Close();
      return err;
    }
  }
  HttpReply reply;
  std::string head = buffered_.substr(0, head_end);
  buffered_.erase(0, head_end + 4);
  size_t line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  // A line shorter than 12 characters cannot hold "HTTP/1.1 200". The code is read from offset 9,
  // just after the version and its space.
  if (status_line.size() < 12) {
    Close();
    return Error::New("bad status line: " + status_line);
  }
  reply.status = std::atoi(status_line.c_str() + 9);
  size_t length = 0;
  bool close_after = false;
  // Walks the header lines after the status line. Lines without a colon are skipped, and leading
  // spaces of a value are trimmed.
  for (size_t pos = line_end; pos != std::string::npos && pos < head.size();) {
    size_t next = head.find("\r\n", pos + 2);
    std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    pos = next;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    size_t start = line.find_first_not_of(' ', colon + 1);
    std::string value = start == std::string::npos ? "" : line.substr(start);
    // Without Content-Length the body is taken as empty. If the header repeats, its last value
    // wins.
    if (strcasecmp(name.c_str(), "Content-Length") == 0) length = std::stoul(value);
    if (strcasecmp(name.c_str(), "Connection") == 0 && strcasecmp(value.c_str(), "close") == 0)
      close_after = true;
    reply.headers.emplace_back(std::move(name), std::move(value));
  }
  while (buffered_.size() < length) {
    if (Error err = fill()) {
      Close();
      return err;
    }
  }
  // Bytes past the body stay in buffered_ for the next reply on this connection.
  reply.body = buffered_.substr(0, length);
  buffered_.erase(0, length);
  // A reply marked "Connection: close" is still returned, but the socket is dropped so that the
  // next Send connects anew.
  if (close_after) Close();
  return reply;
}

}  // namespace verolin::testkit
