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

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testing/http_client/http_client.h"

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

// One request on `client`; a failure ends the run.
void Get(verolin::testkit::HttpClient& client, const std::string& path) {
  auto reply = client.Send("GET", path);
  if (!reply.ok() || reply->status != 200) {
    std::fprintf(stderr, "verolin-connection-cost: GET %s: %s\n", path.c_str(),
                 reply.ok() ? ("HTTP " + std::to_string(reply->status)).c_str() : reply.error().text().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: verolin-connection-cost PORT PATH ROUNDS PID...\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string path = argv[2];
  const int rounds = std::atoi(argv[3]);
  std::vector<pid_t> pids;
  for (int i = 4; i < argc; ++i) pids.push_back(static_cast<pid_t>(std::atoi(argv[i])));
  if (port <= 0 || port > 65535 || rounds <= 0) return 2;

  verolin::testkit::HttpClient kept("127.0.0.1", static_cast<uint16_t>(port));
  Get(kept, path);  // warm-up
  double new_ms = 0, kept_ms = 0;
  for (int round = 0; round < rounds; ++round) {
    double start = CpuMillis(pids);
    for (int i = 0; i < kBatch; ++i) {
      // A client of its own, closed once the reply is read.
      verolin::testkit::HttpClient fresh("127.0.0.1", static_cast<uint16_t>(port));
      Get(fresh, path);
    }
    std::this_thread::sleep_for(kPause);
    new_ms += CpuMillis(pids) - start;
    start = CpuMillis(pids);
    for (int i = 0; i < kBatch; ++i) Get(kept, path);
    std::this_thread::sleep_for(kPause);
    kept_ms += CpuMillis(pids) - start;
  }
  const double requests = static_cast<double>(rounds) * kBatch;
  std::printf("CPU per request: %.4f ms on a new connection, %.4f ms on a kept one: %+.4f ms per new connection\n",
              new_ms / requests, kept_ms / requests, (new_ms - kept_ms) / requests);
  return 0;
}
