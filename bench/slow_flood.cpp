// verolin-slow-flood: the point of sale's latencies on new connections while slow clients hold a
// server on 127.0.0.1:PORT, for the service beside nginx (bench/beside_nginx.sh).
//
//   verolin-slow-flood PORT FLOOD
//
// FLOOD is one of trickle (200 connections trickling a POST body to /api/v1/ticket/addItem),
// non-readers (200 sending three GET /api/v1/prnTypes and never reading), bundle-non-readers (the
// same with GET /doc/swagger-ui-bundle.js), slow-readers (100 reading pipelined script replies a
// byte at a time) and mixed (testkit::MixedFlood: idle, trickling, non-reading and half-head
// connections), each reopened 100 ms after the server lets it go. After 3 s, 60 rounds, one every
// 150 ms, of GET /api/v1/version and GET /api/v1/prnTypes on new connections (2 s bound each): p50
// and p90 in ms and the statuses of each, and what became of the flood's connections.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testing/slow_clients/slow_clients.h"

namespace {

using namespace std::chrono_literals;
using verolin::testkit::SlowGroup;
using verolin::testkit::SlowKind;

constexpr const char* kPrinterTypes = "/api/v1/prnTypes";
constexpr const char* kBundle = "/doc/swagger-ui-bundle.js";

const std::map<std::string, std::vector<SlowGroup>> kFloods = {
    {"trickle", {{SlowKind::kTrickle, 200}}},
    {"non-readers", {{SlowKind::kNonReader, 200, kPrinterTypes}}},
    {"bundle-non-readers", {{SlowKind::kNonReader, 200, kBundle}}},
    {"slow-readers", {{SlowKind::kSlowReader, 100, kBundle}}},
    {"mixed", verolin::testkit::MixedFlood()},
};

double Millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// "GET /api/v1/version p50 0.6 ms, p90 1.9 ms (200 x60)"
std::string Figures(const std::string& target, const std::vector<verolin::testkit::ProbeAnswer>& answers) {
  std::vector<double> times;
  std::map<int, int> statuses;
  for (const auto& a : answers) {
    if (a.target != target) continue;
    times.push_back(Millis(a.took));
    ++statuses[a.status];
  }
  std::sort(times.begin(), times.end());
  auto at = [&](double p) { return times[std::min(times.size() - 1, static_cast<size_t>(p * static_cast<double>(times.size())))]; };
  std::string counts;
  for (const auto& [status, n] : statuses) {
    counts += (counts.empty() ? "" : ", ") + (status == 0 ? std::string("none in 2 s") : std::to_string(status)) + " x" +
              std::to_string(n);
  }
  char line[256];
  std::snprintf(line, sizeof line, "GET %s p50 %.1f ms, p90 %.1f ms (%s)", target.c_str(), at(0.5), at(0.9),
                counts.c_str());
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || !kFloods.count(argv[2])) {
    std::fprintf(stderr, "usage: %s PORT trickle|non-readers|bundle-non-readers|slow-readers|mixed\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  verolin::testkit::SlowClients flood(port, kFloods.at(argv[2]));
  std::this_thread::sleep_for(3s);
  const auto answers = flood.Probe({"/api/v1/version", kPrinterTypes}, 60, 150ms, 2s);
  const verolin::testkit::SlowFigures figures = flood.Figures();
  std::printf("%s; %s; flood: %ld opened, %ld let go, %ld connects failed\n", Figures("/api/v1/version", answers).c_str(),
              Figures(kPrinterTypes, answers).c_str(), figures.opened, figures.let_go, figures.connect_failures);
  return 0;
}
