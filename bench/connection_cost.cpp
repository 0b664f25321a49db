// verolin-connection-cost: what a server spends on a request over a new connection beyond one
// over a kept connection, in CPU time, for GET PATH on 127.0.0.1:PORT.
//
//   verolin-connection-cost PORT PATH ROUNDS PID...
//
// Each round makes five requests each on a connection of its own (closed once the reply is read,
// as the add-ins do) and five on one kept connection, in turn, and sums the CPU time of the given
// processes (a server, or nginx's master and workers) over each batch. Both batches end with a
// short pause, so that what a server does after the last reply (a client's close) is counted with
// the batch that caused it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBatch = 5;
constexpr auto kPause = std::chrono::microseconds(200);

// CPU time of the processes, in ms; each process's clock counts its ended threads too.
double CpuMillis(const std::vector<pid_t>& pids) {
  double total = 0;
  for (pid_t pid : pids) {
    clockid_t clock;
    timespec ts{};
    if (::clock_getcpuclockid(pid, &clock) == 0 && ::clock_gettime(clock, &ts) == 0) {
      total += static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
    }
  }
  return total;
}

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    std::perror("verolin-connection-cost: connect");
    std::exit(1);
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Sends the request and reads one whole reply (its body has a Content-Length).
void Exchange(int fd, const std::string& request) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    std::perror("verolin-connection-cost: send");
    std::exit(1);
  }
  std::string reply;
  char buf[16384];
  for (;;) {
    size_t head_end = reply.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      size_t length = reply.find("Content-Length: ");
      if (length == std::string::npos || length > head_end) {
        std::fprintf(stderr, "verolin-connection-cost: a reply without Content-Length\n");
        std::exit(1);
      }
      if (reply.size() >= head_end + 4 + std::stoul(reply.substr(length + 16))) return;
    }
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      std::fprintf(stderr, "verolin-connection-cost: the connection ended before the reply\n");
      std::exit(1);
    }
    reply.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: verolin-connection-cost PORT PATH ROUNDS PID...\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string request = std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const int rounds = std::atoi(argv[3]);
  std::vector<pid_t> pids;
  for (int i = 4; i < argc; ++i) pids.push_back(static_cast<pid_t>(std::atoi(argv[i])));
  if (port <= 0 || rounds <= 0) return 2;

  const int kept = Connect(port);
  Exchange(kept, request);  // warm-up
  double new_ms = 0, kept_ms = 0;
  for (int round = 0; round < rounds; ++round) {
    double start = CpuMillis(pids);
    for (int i = 0; i < kBatch; ++i) {
      int fd = Connect(port);
      Exchange(fd, request);
      ::close(fd);
    }
    std::this_thread::sleep_for(kPause);
    new_ms += CpuMillis(pids) - start;
    start = CpuMillis(pids);
    for (int i = 0; i < kBatch; ++i) Exchange(kept, request);
    std::this_thread::sleep_for(kPause);
    kept_ms += CpuMillis(pids) - start;
  }
  ::close(kept);
  const double requests = static_cast<double>(rounds) * kBatch;
  std::printf("CPU per request: %.4f ms on a new connection, %.4f ms on a kept one: %+.4f ms per new connection\n",
              new_ms / requests, kept_ms / requests, (new_ms - kept_ms) / requests);
  return 0;
}
