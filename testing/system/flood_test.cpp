// Floods of connections against the real service, started with the soft limit of 1,024
// descriptors that systemd gives a service: idle connections and ones that stop half-way
// through their head neither end the service nor lock other clients out. The service takes its
// bound on connections from the limit it raised, so the whole flood is held and a new client is
// still answered.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/descriptors.h"
#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kIdle = 1500;
constexpr int kHalfHeads = 1500;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time the process has used (user and system), in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state ... cmajflt
  long user = 0, system = 0;
  fields >> user >> system;
  return user + system;
}

class Flood : public testkit::ServiceTest {
 protected:
  void SetUp() override {
    // The service inherits the limit systemd would give it; this process needs room for the flood.
    testing::OpenFilesSoftLimit as_systemd_starts_it(1024);
    ASSERT_TRUE(as_systemd_starts_it.ok());
    ServiceTest::SetUp();
  }

  std::string Log() const {
    for (const auto& [path, content] : FilesBelow(dir_.path())) {
      if (path.ends_with(".log")) return content;
    }
    return "";
  }

  testing::OpenFilesSoftLimit room_{RLIM_INFINITY};  // before SetUp, restored after the test
};

TEST_F(Flood, IdleAndHalfHeadFloodsLockNobodyOutForLong) {
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_cur < kIdle + kHalfHeads + 100) GTEST_SKIP() << "the hard limit of open files is " << own.rlim_max;
  const pid_t pid = service_->pid();
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  const std::string hard = std::to_string(own.rlim_max);
  EXPECT_EQ(OpenFilesLimits(pid), hard + " " + hard) << "the service did not raise its soft limit";
  const size_t idle_fds = testing::CountEntries(fds);
  const long cpu_before = CpuTicks(pid);

  std::atomic<bool> flooding{true};
  std::atomic<size_t> most_fds{idle_fds};
  std::thread sampler([&] {
    while (flooding) {
      most_fds = std::max<size_t>(most_fds, testing::CountEntries(fds));
      std::this_thread::sleep_for(50ms);
    }
  });

  std::vector<int> flood;
  const auto start = Clock::now();
  for (int i = 0; i < kIdle; ++i) flood.push_back(ConnectLoopback(port_));
  const std::string half = "GET /api/v1/version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Half: ";
  for (int i = 0; i < kHalfHeads; ++i) {
    int fd = ConnectLoopback(port_);
    if (fd >= 0) ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
    flood.push_back(fd);
  }
  const auto flooded = Clock::now();
  EXPECT_EQ(std::count(flood.begin(), flood.end(), -1), 0) << "connects refused";

  Answer during = AskVersion(port_);
  EXPECT_EQ(during.status, 200);
  EXPECT_LT(during.took, 3s);

  std::this_thread::sleep_for(20s);  // the flood stays held
  Answer held = AskVersion(port_);
  EXPECT_EQ(held.status, 200);

  for (int fd : flood) {
    if (fd >= 0) ::close(fd);
  }
  Answer after = AskVersion(port_);
  EXPECT_EQ(after.status, 200);
  EXPECT_LT(after.took, 1s);
  flooding = false;
  sampler.join();

  size_t now_fds = testing::CountEntries(fds);
  for (auto end = Clock::now() + 15s; now_fds > idle_fds && Clock::now() < end;) {
    std::this_thread::sleep_for(100ms);
    now_fds = testing::CountEntries(fds);
  }
  EXPECT_LE(now_fds, idle_fds);
  // Connections and the sockets that drain after them stay within the limit the service runs
  // with, which its bound on connections comes from, taken once it was raised.
  EXPECT_LT(most_fds, own.rlim_max);
  EXPECT_NE(Log().find("{server} limit of open files raised from 1024 to " + hard + "\n"), std::string::npos) << Log();
  const std::string bound_line = "{server} http: at most ";
  const size_t bound_at = Log().find(bound_line);
  ASSERT_NE(bound_at, std::string::npos) << Log();
  const long bound = std::stol(Log().substr(bound_at + bound_line.size()));
  EXPECT_GT(bound, kIdle + kHalfHeads);
  EXPECT_LT(bound, static_cast<long>(own.rlim_max));
  // The service is still there to be stopped (TearDown expects exit code 0).
  EXPECT_EQ(Call("GET", "/version")["code"], 200);

  std::printf("flood: %d idle and %d half-head connections opened in %.2f s; a new client answered %d in %.3f s, "
              "%d after 20 s with the flood held (%.3f s), %d after it (%.3f s); service descriptors %zu idle, "
              "%zu at most, %zu after; service CPU %.2f s for the whole run\n",
              kIdle, kHalfHeads, Seconds(flooded - start), during.status, Seconds(during.took), held.status,
              Seconds(held.took), after.status, Seconds(after.took), idle_fds, most_fds.load(), now_fds,
              static_cast<double>(CpuTicks(pid) - cpu_before) / static_cast<double>(sysconf(_SC_CLK_TCK)));
}

}  // namespace
}  // namespace verolin::system_test
