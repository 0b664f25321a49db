#pragma once
// Helpers of the system tests, which drive the real service program (testing/service_process)
// under load, faults and hostile input.

#include <sys/types.h>

#include <cstdint>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/http_client/http_client.h"

namespace verolin::system_test {

using Json = nlohmann::json;

// "" when `reply` is a whole reply envelope of the REST API: a JSON object whose "code" is the
// HTTP status, "status" true exactly for 200, a "message" text and an "error" text on failures; otherwise what
// is wrong with it.
std::string EnvelopeFault(const testkit::HttpReply& reply);

// The resident memory of a process in KiB (VmRSS); 0 when it cannot be read.
long ResidentKiB(pid_t pid);
// The most resident memory the process has had (VmHWM) in KiB, since it started or since
// ResetPeakResident; 0 when it cannot be read.
long PeakResidentKiB(pid_t pid);
// Starts the peak of PeakResidentKiB anew from the resident memory now; false when the kernel
// refused.
bool ResetPeakResident(pid_t pid);

// The "Max open files" of /proc/<pid>/limits: soft and hard limit ("1024 4096"); "" when unread.
std::string OpenFilesLimits(pid_t pid);

// A socket connected to 127.0.0.1:`port`; -1 when the connect failed.
int ConnectLoopback(uint16_t port);

struct Answer {
  int status = 0;  // 0: no status line came
  std::chrono::steady_clock::duration took{};
};

// A new client asking for GET `target` (and closing): the status it got within `limit`, and how
// long the answer took.
Answer AskOnNewConnection(uint16_t port, const std::string& target,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));
// The same for the version.
Answer AskVersion(uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A REST call on a connection of its own, as the add-ins make each call.
struct PosCall {
  int status = 0;  // 0: no reply
  std::chrono::steady_clock::duration took{};
  std::string text;  // the error, or the reply body
};

// POST /api/v1<path> with `body` on a new connection, waiting at most `timeout` for each step.
PosCall CallOnNewConnection(uint16_t port, const std::string& path, const Json& body,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A receipt as the add-ins make it, each call on a new connection: open, one item (150 x 2),
// close in cash.
struct PosReceipt {
  std::vector<std::string> paths;  // of the calls, in turn
  std::vector<PosCall> calls;
  // "" when every call was answered 200 within `bound`; else a line for each that was not.
  std::string Fault(std::chrono::steady_clock::duration bound) const;
  // "open 1.2 ms, addItem 0.5 ms, close 3.1 ms (200, 200, 200)"
  std::string Timings() const;
};
PosReceipt ReceiptOnNewConnections(uint16_t port, const std::string& item_name, std::chrono::milliseconds timeout);

double Millis(std::chrono::steady_clock::duration d);

// The nearest-rank p-th percentile (0..100) of `times`. REQUIRES: not empty.
std::chrono::steady_clock::duration Percentile(std::vector<std::chrono::steady_clock::duration> times, double p);

// "200 x96, 503 x4, no reply x1": the statuses of `answers` (each with a `status`, 0 for none).
template <typename Answers>
std::string StatusCounts(const Answers& answers) {
  std::map<int, int> counts;
  for (const auto& a : answers) ++counts[a.status];
  std::string text;
  for (const auto& [status, n] : counts) {
    text += (text.empty() ? "" : ", ") + (status == 0 ? std::string("no reply") : std::to_string(status)) + " x" +
            std::to_string(n);
  }
  return text;
}

// A receipt line as the add-item route takes it.
Json Item(const std::string& name, double price, double quantity = 1);

// Every regular file below `folder` (recursively) with its content, paths relative to `folder`.
std::vector<std::pair<std::string, std::string>> FilesBelow(const std::string& folder);

}  // namespace verolin::system_test
