#include "testing/rest_fake/rest_fake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <strings.h>

namespace testkit {
namespace {

// Reads from `fd` into `data` until `done` says so; false on close, error or 5 s of silence.
template <class Done>
bool ReadUntil(int fd, std::string& data, Done done) {
  char chunk[4096];
  // done is checked before any read, so bytes already in data from an earlier call can satisfy it
  // without waiting.
  while (!done()) {
    pollfd p{fd, POLLIN, 0};
    // poll returns 0 after 5000 ms without data, which ends the read instead of blocking the
    // server thread.
    if (poll(&p, 1, 5000) <= 0) return false;
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    data.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

void WriteAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in the test process;
    // the write just stops.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::string StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    // Codes other than these three get the placeholder reason "Status".
    default: return "Status";
  }
}

std::string BuildReply(const RestFake::Reply& reply) {
  if (!reply.raw.empty()) return reply.raw;
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + StatusText(reply.status) +
                     "\r\nContent-Type: application/json\r\n";
  switch (reply.framing) {
    case RestFake::Reply::Framing::kLength:
      return head + "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" +
             reply.body;
    case RestFake::Reply::Framing::kChunked: {
      std::string out = head + "Transfer-Encoding: chunked\r\n\r\n";
      // Two chunks, so a reader must join them.
      size_t half = reply.body.size() / 2;
      for (std::string part : {reply.body.substr(0, half), reply.body.substr(half)}) {
        if (part.empty()) continue;
        char size[24];
        std::snprintf(size, sizeof size, "%zx", part.size());
        out += std::string(size) + "\r\n" + part + "\r\n";
      }
      return out + "0\r\n\r\n";
    }
    case RestFake::Reply::Framing::kUntilClose:
      // No length is sent: the body ends when the server closes, which the shutdown after writing
      // provides.
      return head + "Connection: close\r\n\r\n" + reply.body;
  }
  // Reached only for a framing value outside the enum.
  return head;
}

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    // strcasecmp makes the lookup ignore case, so "content-length" finds "Content-Length".
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

RestFake::RestFake() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // addr is zeroed, so bind takes port 0 and the kernel picks one; getsockname reads it back.
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    std::perror("RestFake");
    std::abort();
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

RestFake::~RestFake() {
  (void)!write(wake_[1], "x", 1);
  thread_.join();
  close(listen_fd_);
  close(wake_[0]);
  close(wake_[1]);
}

void RestFake::Set(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  // The key joins method and path with a space, the same key ReplyFor builds.
  replies_[method + " " + path] = std::move(reply);
}

void RestFake::Queue(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  queued_[method + " " + path].push_back(std::move(reply));
}

std::vector<RecordedRequest> RestFake::requests() const {
  std::lock_guard lock(mu_);
  // A copy taken under the lock, so the caller can read it while the server keeps recording.
  return requests_;
}

std::vector<std::string> RestFake::Lines() const {
  std::vector<std::string> lines;
  for (const RecordedRequest& r : requests()) lines.push_back(r.method + " " + r.target);
  return lines;
}

void RestFake::ClearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

RestFake::Reply RestFake::Ok(const std::string& data_json) {
  // data_json is pasted in unquoted, so it must already be JSON text: Ok("\"x\"") gives a body
  // ending in "data":"x"}.
  return {200, R"({"status":true,"code":200,"message":"Success","data":)" + data_json + "}"};
}

RestFake::Reply RestFake::Refused(const std::string& error_text) {
  // error_text is JSON-encoded, so quotes and backslashes in it come out escaped.
  return {400, R"({"status":false,"code":400,"message":"Bad Request","error":)" +
                   nlohmann::json(error_text).dump() + "}"};
}

RestFake::Reply RestFake::ReplyFor(const std::string& method, const std::string& path) {
  std::lock_guard lock(mu_);
  std::string key = method + " " + path;
  // Once a queue empties, lookup falls through to the Set reply, so queued replies act as one-off
  // overrides.
  if (auto q = queued_.find(key); q != queued_.end() && !q->second.empty()) {
    Reply reply = std::move(q->second.front());
    q->second.pop_front();
    return reply;
  }
  if (auto it = replies_.find(key); it != replies_.end()) return it->second;
  return {404, ""};
}

void RestFake::Serve() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake byte ends the thread even while a connection waits to be accepted.
    if (fds[1].revents != 0) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Handled inline: a second client waits in the backlog until this one is done.
    Handle(fd);
    close(fd);
  }
}

void RestFake::Handle(int fd) {
  std::string data;
  size_t head_end = std::string::npos;
  // The predicate itself sets head_end, so after success it points at the blank line that ends the
  // head.
  if (!ReadUntil(fd, data, [&] { return (head_end = data.find("\r\n\r\n")) != std::string::npos; })) {
    return;
  }
  RecordedRequest request;
  std::string head = data.substr(0, head_end);
  size_t line_end = head.find("\r\n");
  std::string line = head.substr(0, line_end);
  // sp1 is the first space and sp2 the last, so for "POST /a?b=1 HTTP/1.1" the target is "/a?b=1".
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  request.method = line.substr(0, sp1);
  request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string field = head.substr(pos, end - pos);
    size_t colon = field.find(':');
    // A header line without a colon keeps its whole text as the name, with an empty value.
    std::string value = colon == std::string::npos ? "" : field.substr(colon + 1);
    // Leading spaces after the colon are dropped; trailing ones are kept.
    value.erase(0, value.find_first_not_of(' '));
    request.headers.emplace_back(field.substr(0, colon), value);
    pos = end + 2;
  }
  // A missing or non-numeric Content-Length reads as 0, so the request has no body.
  size_t length = std::strtoul(request.Header("Content-Length").c_str(), nullptr, 10);
  size_t body_start = head_end + 4;
  // Some body bytes may already be in data from the head read; the loop reads only what is still
  // missing.
  if (!ReadUntil(fd, data, [&] { return data.size() >= body_start + length; })) return;
  request.body = data.substr(body_start, length);
  // The query string is cut off for route lookup but kept in the recorded target.
  std::string path = request.target.substr(0, request.target.find('?'));
  {
    std::lock_guard lock(mu_);
    // The request is recorded before its reply is looked up, so it shows in requests() even when
    // that reply stalls.
    requests_.push_back(request);
  }
  Reply reply = ReplyFor(request.method, path);
  // A stall waits on the wake pipe, so the destructor can end it early; nothing is written, and
  // Serve then closes the socket.
  if (reply.stall_ms > 0) {
    pollfd p{wake_[0], POLLIN, 0};
    poll(&p, 1, reply.stall_ms);
    return;
  }
  WriteAll(fd, BuildReply(reply));
  // The half-close tells the client the reply is complete, which the kUntilClose framing relies
  // on.
  shutdown(fd, SHUT_WR);
}

}  // namespace testkit
