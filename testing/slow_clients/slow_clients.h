#pragma once
// Slow clients of an HTTP server on loopback, all driven by one thread with epoll (no thread per
// connection): connections that stay idle, stop half-way through a head, trickle a body, send
// pipelined requests and never read, or read a byte at a time, each opened anew 100 ms after the
// server lets it go. Beside them the same thread runs probes: GET on a new connection, timed,
// each with its own bound. Used by the system tests and the benchmark beside nginx.
//
//   testkit::SlowClients flood(port, {{testkit::SlowKind::kTrickle, 200}});
//   std::vector<testkit::ProbeAnswer> answers = flood.Probe({"/api/v1/version"}, 60, 100ms, 2s);

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace verolin::testkit {

enum class SlowKind {
  kIdle,        // connects and sends nothing
  kHalfHead,    // sends the start of a GET head and nothing more
  kTrickle,     // sends a POST head announcing a body of 2,000 bytes, then a byte of it every 2 s
  kNonReader,   // sends three GET of `target` in one go and never reads
  kSlowReader,  // sends three GET of `target` in one go, then reads a byte every 200 ms
};

struct SlowGroup {
  SlowKind kind;
  int connections;
  std::string target = "/api/v1/prnTypes";  // what the non-readers and slow readers ask for
};

// The mixed flood of a service at 256 open files (some 116 connections): 240 connections, of
// which the 80 in the middle of a request (trickling a body, not reading the API document's
// script) stay under that bound, so that a service can make room for a new client from the idle
// and the half heads, and the rest takes it past its bound and its descriptor limit.
std::vector<SlowGroup> MixedFlood();

// "trickle", "non-reader", ...: the names of the kinds in figures.
const char* SlowKindName(SlowKind kind);

struct ProbeAnswer {
  std::string target;
  int status = 0;  // 0: no status line within the bound (or the connect failed)
  std::chrono::steady_clock::duration took{};
};

struct SlowFigures {
  long opened = 0;           // connections of the flood made, reopened ones included
  long let_go = 0;           // closed by the server (a reset included)
  long connect_failures = 0;  // connects that failed (the program's own descriptors included)
};

class SlowClients {
 public:
  // Opens the groups' connections against 127.0.0.1:`port` and keeps them until destroyed.
  SlowClients(uint16_t port, std::vector<SlowGroup> groups);
  ~SlowClients();
  SlowClients(const SlowClients&) = delete;
  SlowClients& operator=(const SlowClients&) = delete;

  // `rounds` times, one every `gap`, GET of each of `targets` on a new connection (closed after
  // the status line); the answers in the order started, once every one came or met `bound`.
  std::vector<ProbeAnswer> Probe(const std::vector<std::string>& targets, int rounds, std::chrono::milliseconds gap,
                                 std::chrono::milliseconds bound);

  // Connections of the flood open now (connected or connecting).
  int Open() const;
  SlowFigures Figures() const;

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace verolin::testkit
