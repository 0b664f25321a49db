#pragma once
// Helpers of the system tests, which drive the real service program (testing/service_process)
// under load, faults and hostile input.

#include <sys/types.h>

#include <cstdint>

#include <chrono>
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

// A receipt line as the add-item route takes it.
Json Item(const std::string& name, double price, double quantity = 1);

// Every regular file below `folder` (recursively) with its content, paths relative to `folder`.
std::vector<std::pair<std::string, std::string>> FilesBelow(const std::string& folder);

}  // namespace verolin::system_test
