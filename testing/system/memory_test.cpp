// The real service's memory under clients that never read their replies, and after a burst: an
// embedded file goes out from the program's own bytes (its compressed form made once), so a slow
// client costs its connection and not a copy of the file; and a burst's memory goes back.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr long kMiB = 1024;  // in KiB, as the resident figures are
constexpr const char* kBundle = "/doc/swagger-ui-bundle.js";

// Clients that each ask for `target` once and read nothing, until destroyed.
class SlowReaders {
 public:
  SlowReaders(uint16_t port, int count, const std::string& target, const std::string& accept_encoding) {
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!accept_encoding.empty()) request += "Accept-Encoding: " + accept_encoding + "\r\n";
    request += "\r\n";
    for (int i = 0; i < count; ++i) {
      int fd = ConnectLoopback(port);
      if (fd < 0) continue;
      // A small receive buffer: little of the reply leaves the service.
      int small = 4096;
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      fds_.push_back(fd);
      (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    }
  }
  ~SlowReaders() {
    for (int fd : fds_) ::close(fd);
  }
  SlowReaders(const SlowReaders&) = delete;
  SlowReaders& operator=(const SlowReaders&) = delete;

  int connected() const { return static_cast<int>(fds_.size()); }

  // Waits (up to `bound`) until the service has begun the reply on every socket, so that every
  // reply is made and being written; how many have.
  int AwaitReplies(Clock::duration bound) const {
    std::vector<pollfd> waiting;
    for (int fd : fds_) waiting.push_back({fd, POLLIN, 0});
    const auto deadline = Clock::now() + bound;
    while (!waiting.empty() && Clock::now() < deadline) {
      ::poll(waiting.data(), waiting.size(), 100);
      std::erase_if(waiting, [](const pollfd& p) { return p.revents != 0; });
      for (pollfd& p : waiting) p.revents = 0;
    }
    return connected() - static_cast<int>(waiting.size());
  }

 private:
  std::vector<int> fds_;
};

class Memory : public testkit::ServiceTest {
 protected:
  // The bundle once in each form, so that what is made once (the compressed form, a worker, the
  // allocator's first arenas) is there before the measuring starts.
  void WarmUp() {
    for (const char* accept : {"", "gzip"}) {
      testkit::HttpClient::Fields fields;
      if (*accept) fields.emplace_back("Accept-Encoding", accept);
      auto reply = http_->Send("GET", kBundle, "", "", fields);
      ASSERT_TRUE(reply.ok()) << reply.error().message();
      ASSERT_EQ(reply->status, 200);
      ASSERT_GT(reply->body.size(), *accept ? 300'000u : 1'000'000u) << accept;  // still that large
    }
  }
};

// 300 clients asking for the 1.8 MB bundle and reading nothing add less than 100 MiB (each used
// to hold two copies of it, or of its compressed form made anew, until the write deadline).
TEST_F(Memory, ClientsThatNeverReadTheBundleCostLittle) {
  constexpr int kClients = 300;
  WarmUp();
  for (const char* accept : {"", "gzip"}) {
    const long before = ResidentKiB(service_->pid());
    SlowReaders clients(port_, kClients, kBundle, accept);
    ASSERT_EQ(clients.connected(), kClients);
    EXPECT_EQ(clients.AwaitReplies(45s), kClients) << accept;
    const long during = ResidentKiB(service_->pid());
    std::cout << "Accept-Encoding \"" << accept << "\": " << kClients << " clients not reading " << kBundle
              << ": VmRSS " << before / kMiB << " MiB before, " << during / kMiB << " MiB with them\n";
    EXPECT_LT(during - before, 100 * kMiB) << accept;
  }
}

// A burst of 64 clients asking for small replies and the bundle, with 16 bodies of 7 MiB at
// once: a few seconds after it the service holds less than 24 MiB more than when idle (it used to
// keep 60 to 95 MiB more: each thread's arena and the large blocks the allocator kept).
TEST_F(Memory, AfterABurstTheServiceGivesItsMemoryBack) {
  WarmUp();
  const pid_t pid = service_->pid();
  const long idle = ResidentKiB(pid);
  std::vector<std::thread> clients;
  for (int t = 0; t < 64; ++t) {
    clients.emplace_back([this, t] {
      testkit::HttpClient http("127.0.0.1", port_, 60s);
      for (int i = 0; i < 60; ++i) {
        const char* paths[] = {"/api/v1/version", "/api/v1/settings", "/api/v1/units", "/api/v1/lastError"};
        EXPECT_TRUE(http.Send("GET", paths[(i + t) % 4]).ok());
        if (i % 20 == 0) {
          EXPECT_TRUE(http.Send("GET", kBundle, "", "", {{"Accept-Encoding", t % 2 ? "gzip" : "identity"}}).ok());
        }
      }
    });
  }
  const std::string large = R"({"price":1,"quantity":1,"name":")" + std::string(7 << 20, 'a') + R"("})";
  for (int t = 0; t < 16; ++t) {
    clients.emplace_back([this, &large] {
      testkit::HttpClient http("127.0.0.1", port_, 120s);
      auto reply = http.Send("POST", "/api/v1/ticket/addItem", large);
      EXPECT_TRUE(reply.ok() && reply->status == 400);  // no receipt is open
    });
  }
  for (auto& client : clients) client.join();
  const long right_after = ResidentKiB(pid);
  std::this_thread::sleep_for(3s);
  const long after = ResidentKiB(pid);
  std::cout << "VmRSS idle " << idle / kMiB << " MiB, after the burst " << right_after / kMiB << " MiB, 3 s later "
            << after / kMiB << " MiB\n";
  EXPECT_LT(after - idle, 24 * kMiB);
}

}  // namespace
}  // namespace verolin::system_test
