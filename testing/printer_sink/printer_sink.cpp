#include "testing/printer_sink/printer_sink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace verolin::testkit {

PrinterSink::PrinterSink() : PrinterSink(Options{}) {}

PrinterSink::PrinterSink(Options options) : options_(options) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) std::abort();
  if (options_.mode == Mode::kStall) {
    int small = 4096;  // accepted sockets inherit it: the sender blocks sooner
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it gave.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // A bound socket that does not listen refuses connections and keeps the port to itself.
  if (options_.mode == Mode::kRefuse) return;
  // The pipe is made only when a thread will run, so in kRefuse wake_fd_ stays {-1, -1} and the
  // destructor's close loop skips it.
  if (::listen(listen_fd_, 8) != 0 || ::pipe2(wake_fd_, O_CLOEXEC) != 0) std::abort();
  thread_ = std::thread([this] { Run(); });
}

PrinterSink::~PrinterSink() {
  // No thread was started in kRefuse, so there nothing is written to the pipe and nothing is
  // joined.
  if (thread_.joinable()) {
    char b = 0;
    (void)::write(wake_fd_[1], &b, 1);
    thread_.join();
  }
  for (int fd : {listen_fd_, wake_fd_[0], wake_fd_[1]})
    if (fd >= 0) ::close(fd);
}

std::string PrinterSink::Address() const { return "127.0.0.1:" + std::to_string(port_); }

std::optional<std::string> PrinterSink::WaitForJob(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The predicate covers spurious wakeups, and a job queued before the call is returned at once
  // without waiting.
  if (!cv_.wait_for(lock, timeout, [&] { return !jobs_.empty(); })) return std::nullopt;
  std::string job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

int PrinterSink::Connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

// Accepts connections one after another; each is served to its end before the next.
void PrinterSink::Run() {
  std::vector<int> stalled;
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
    // No timeout: only a new connection or the wake byte returns from poll.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The wake byte wins over a pending connection, so shutdown never waits on a new client.
    if (fds[1].revents) break;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mu_);
      ++connections_;
    }
    if (options_.mode == Mode::kStall) {
      stalled.push_back(fd);
      continue;
    }
    Serve(fd);
  }
  // Stalled sockets stay open and unread for the sink's whole life, so each sender's buffers fill;
  // they are closed only after the loop ends.
  for (int fd : stalled) ::close(fd);
}

void PrinterSink::Serve(int fd) {
  std::string bytes;
  char buf[65536];
  for (;;) {
    size_t want = sizeof buf;
    // In kCloseEarly, want shrinks to the bytes still allowed. With close_after 3 and nothing
    // read, want is 3, so one read takes at most 3 bytes; the next pass has want 0 and ends the
    // job. Reads never pass the cap, so the subtraction cannot go below zero.
    if (options_.mode == Mode::kCloseEarly) want = std::min(want, options_.close_after - bytes.size());
    if (want == 0) break;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A stop request ends the connection only when the socket has nothing ready, so bytes already
    // arrived are still collected first.
    if (fds[1].revents && !fds[0].revents) break;
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 is the peer's close and finishes the job; an error also ends it.
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  std::lock_guard lock(mu_);
  // Partial bytes from an error or a stop are queued as a job too.
  jobs_.push_back(std::move(bytes));
  cv_.notify_all();
}

}  // namespace verolin::testkit
