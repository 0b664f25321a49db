/*
 * Helpers for the system tests that run against the live service. They connect over loopback and
 * make point-of-sale calls, each on a fresh connection, recording status, body and elapsed time; a
 * receipt strings three such calls together and reports faults and timings. Other helpers read
 * /proc figures for the service process (open-file limits, resident memory), check a reply's JSON
 * envelope, take percentiles of timings and gather the files below a folder.
 */
#include "testing/system/system_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace verolin::system_test {

// Returns "" only when the body is a JSON object whose "code" equals the HTTP status, whose
// "status" is true exactly for 200, whose "message" is a string and, for non-200 replies, whose
// "error" is a string. Otherwise it returns the first broken rule together with the body.
std::string EnvelopeFault(const testkit::HttpReply& reply) {
  Json envelope = Json::parse(reply.body, nullptr, false);
  if (!envelope.is_object()) return "not a JSON object: " + reply.body;
  if (envelope.value("code", Json()) != reply.status) return "code differs from the HTTP status: " + reply.body;
  if (envelope.value("status", Json()) != (reply.status == 200) || !envelope.value("message", Json()).is_string()) {
    return "status or message wrong: " + reply.body;
  }
  if (reply.status != 200 && !envelope.value("error", Json()).is_string()) return "no error text: " + reply.body;
  return "";
}

namespace {

// A "Vm...:" line of /proc/<pid>/status in KiB.
long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // std::stol skips the padding and stops at the unit, so "VmRSS:    1234 kB" gives 1234. A
    // missing field or a vanished process gives 0.
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  }
  return 0;
}

}  // namespace

int ConnectLoopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A socket is closed as soon as it fails to connect, so callers only ever own a descriptor when
  // the result is at least 0.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string OpenFilesLimits(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Max open files", 0) == 0) {
      // "Max open files" is 14 characters long; the next two words are the soft and hard limits,
      // for example "256 256" or "unlimited unlimited". An empty result means the line was not
      // found.
      std::istringstream words(line.substr(14));
      std::string soft, hard;
      words >> soft >> hard;
      return soft + " " + hard;
    }
  }
  return "";
}

long ResidentKiB(pid_t pid) { return StatusKiB(pid, "VmRSS:"); }

long PeakResidentKiB(pid_t pid) { return StatusKiB(pid, "VmHWM:"); }

bool ResetPeakResident(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  // On Linux, writing 5 to clear_refs resets the peak resident size (VmHWM) that PeakResidentKiB
  // reads. The result tells whether the write succeeded.
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

PosCall CallOnNewConnection(uint16_t port, const std::string& path, const Json& body,
                            std::chrono::milliseconds timeout) {
  const auto start = std::chrono::steady_clock::now();
  // Each call builds its own client, so every request goes out on a new connection. On a transport
  // failure, status keeps its default and text holds the error.
  auto reply = testkit::HttpClient("127.0.0.1", port, timeout).Send("POST", "/api/v1" + path, body.dump());
  PosCall call;
  call.took = std::chrono::steady_clock::now() - start;
  if (!reply.ok()) {
    call.text = reply.error().text();
  } else {
    call.status = reply->status;
    call.text = reply->body;
  }
  return call;
}

PosReceipt ReceiptOnNewConnections(uint16_t port, const std::string& item_name, std::chrono::milliseconds timeout) {
  const std::pair<std::string, Json> steps[] = {
      {"/ticket/open", {{"ticket_type", "sale"}}}, {"/ticket/addItem", Item(item_name, 150, 2)},
      {"/ticket/close", {{"cash", 1000}}}};
  PosReceipt receipt;
  // The steps run in order even after one fails. paths and calls stay aligned by index, which
  // Fault and Timings rely on.
  for (const auto& [path, body] : steps) {
    receipt.paths.push_back(path);
    receipt.calls.push_back(CallOnNewConnection(port, path, body, timeout));
  }
  return receipt;
}

std::string PosReceipt::Fault(std::chrono::steady_clock::duration bound) const {
  std::string fault;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].status != 200) fault += "POST " + paths[i] + " on a new connection got: " + calls[i].text + "\n";
    // One call can add two lines, one for a wrong status and one for being too slow. An empty
    // result means every call got 200 within the bound.
    if (calls[i].took >= bound) {
      fault += "POST " + paths[i] + " took " + std::to_string(Millis(calls[i].took)) + " ms\n";
    }
  }
  return fault;
}

std::string PosReceipt::Timings() const {
  std::string times, statuses;
  for (size_t i = 0; i < calls.size(); ++i) {
    char time[64];
    // Only the last path segment is shown, so "/ticket/close" prints as "close".
    std::snprintf(time, sizeof time, "%s%s %.1f ms", i ? ", " : "", paths[i].substr(paths[i].rfind('/') + 1).c_str(),
                  Millis(calls[i].took));
    times += time;
    statuses += (i ? ", " : "") + std::to_string(calls[i].status);
  }
  return times + " (" + statuses + ")";
}

double Millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::chrono::steady_clock::duration Percentile(std::vector<std::chrono::steady_clock::duration> times, double p) {
  std::sort(times.begin(), times.end());
  // Nearest rank, clamped to 1..n. With 60 times, p=90 gives rank 54, which is times[53], and
  // p=100 gives the slowest; with 1 time, p=50 gives rank 1.
  size_t rank = static_cast<size_t>(p / 100 * static_cast<double>(times.size()) + 0.5);
  return times[std::clamp<size_t>(rank, 1, times.size()) - 1];
}

Json Item(const std::string& name, double price, double quantity) {
  return {{"name", name}, {"price", price}, {"quantity", quantity}, {"tax", 12}};
}

std::vector<std::pair<std::string, std::string>> FilesBelow(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Entries that are not regular files are skipped, and an iteration error ends the walk. Paths
    // are stored relative to folder.
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    files.emplace_back(std::filesystem::relative(it->path(), folder).string(), content.str());
  }
  return files;
}

Answer AskOnNewConnection(uint16_t port, const std::string& target, std::chrono::milliseconds limit) {
  auto start = std::chrono::steady_clock::now();
  Answer answer;
  int fd = ConnectLoopback(port);
  if (fd < 0) return answer;
  // The limit is split into whole seconds and microseconds, for example 1500 ms becomes 1 s and
  // 500000 µs. This bounds each recv.
  timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::string got;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[512];
    // Reading stops at the end of the status line. "HTTP/1.1 503 ..." yields 503; a failed
    // connect, a timeout or any other text leaves status at its default, and took includes the
    // connect.
    while (got.find("\r\n") == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  answer.took = std::chrono::steady_clock::now() - start;
  if (got.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::atoi(got.c_str() + 9);
  return answer;
}

Answer AskVersion(uint16_t port, std::chrono::milliseconds limit) {
  return AskOnNewConnection(port, "/api/v1/version", limit);
}

}  // namespace verolin::system_test
