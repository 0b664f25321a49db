/*
 * Tests the Linux platform against a systemctl shell script placed first in PATH and a temporary
 * unit folder, checks RunProgram's exit code, output and time-out, and checks that the signal
 * dispatcher turns SIGTERM into a stop request. The dispatcher tests' handlers send SIGTERM and
 * SIGINT to their own process from inside Execute and then read the request channel to see what
 * the dispatcher made of them. One test also waits on a recording event log for the warnings that
 * repeated signals produce.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/service_manager/run_program.h"
#include "platform/service_manager/service_manager.h"
#include "platform/service_manager/stop_signals.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A stand-in systemctl first in PATH that records its arguments and answers is-active.
class SystemdFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes running at once from sharing files.
    dir_ = fs::temp_directory_path() / ("svc-test-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "units");
    std::ofstream script(dir_ / "bin" / "systemctl");
    // The script appends its arguments as one line to the calls file, answers is-active with
    // "inactive" and exit 3, and exits 0 for every other command, so Query reaches its kStopped
    // branch.
    script << "#!/bin/sh\necho \"$@\" >> '" << (dir_ / "calls").string() << "'\n"
           << "[ \"$1\" = is-active ] && echo inactive && exit 3\nexit 0\n";
    script.close();
    // owner_all includes the execute bit; without it the script could not be run.
    fs::permissions(dir_ / "bin" / "systemctl", fs::perms::owner_all);
    old_path_ = getenv("PATH");
    // Prepending makes RunProgram's PATH lookup find this script before any installed systemctl.
    setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
    setenv("VEROLIN_UNIT_DIR", (dir_ / "units").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("VEROLIN_UNIT_DIR");
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::string old_path_;
};

TEST_F(SystemdFixture, InstallWritesUnitAndRemoveDeletesIt) {
  auto platform = LinuxServicePlatform("Verolin", 890);
  auto manager = platform.connect();
  ASSERT_TRUE(manager.ok());
  // Open fails because no unit file exists yet; it runs no systemctl, which is why the calls file
  // starts with daemon-reload.
  EXPECT_FALSE((*manager)->Open("Verolin").ok());

  // The space in the executable path checks that UnitWord's quoting keeps it one word.
  ServiceConfig config{"Verolin", "ECR driver (Verolin)", "driver", "/opt/a b/verolin",
                       {"is", "auto-started"}};
  auto created = (*manager)->Create(config);
  ASSERT_TRUE(created.ok()) << created.error().text();
  std::string unit = ReadFile(dir_ / "units" / "Verolin.service");
  EXPECT_NE(unit.find("Description=ECR driver (Verolin)\n"), std::string::npos);
  EXPECT_NE(unit.find("ExecStart=\"/opt/a b/verolin\" \"is\" \"auto-started\"\n"),
            std::string::npos);
  EXPECT_NE(unit.find("\n[Service]\n"), std::string::npos);
  // LimitNOFILE has to lie inside the [Service] section, between its header and [Install].
  EXPECT_LT(unit.find("\n[Service]\n"), unit.find("\nLimitNOFILE=65536\n"));
  EXPECT_LT(unit.find("\nLimitNOFILE=65536\n"), unit.find("\n[Install]\n"));

  auto opened = (*manager)->Open("Verolin");
  ASSERT_TRUE(opened.ok());
  auto status = (*opened)->Query();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->state, State::kStopped);
  EXPECT_FALSE((*opened)->Delete());
  EXPECT_FALSE(fs::exists(dir_ / "units" / "Verolin.service"));
  // Create's reload and enable, Query's is-active, then Delete's disable and reload, in that
  // order.
  EXPECT_EQ(ReadFile(dir_ / "calls"),
            "daemon-reload\nenable Verolin.service\nis-active Verolin.service\n"
            "disable Verolin.service\ndaemon-reload\n");
}

TEST(RunProgram, ReportsExitCodeOutputAndTimeOut) {
  auto ok = RunProgram({"sh", "-c", "echo hi; exit 3"}, std::chrono::seconds(5));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->exit_code, 3);
  EXPECT_EQ(ok->output, "hi\n");

  // The error text is argv[0] plus the formatted time-out.
  auto slow = RunProgram({"sleep", "5"}, std::chrono::milliseconds(100));
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error().message(), "sleep: no answer within 100ms");

  // A path that does not exist fails at spawn and returns an error, not an exit code.
  EXPECT_FALSE(RunProgram({"/nonexistent/program"}, std::chrono::seconds(1)).ok());
}

class StopOnRequest final : public ServiceHandler {
 public:
  uint32_t got = 0;
  std::pair<bool, uint32_t> Execute(const std::vector<std::string>&, RequestChannel& requests,
                                    StatusSink&) override {
    RealClock clock;
    // The signal goes to the whole process; the test passes only if the dispatcher turns it into a
    // kStop request within five seconds, else got stays 0.
    kill(getpid(), SIGTERM);
    auto r = requests.ReceiveUntil(clock, clock.Now() + std::chrono::seconds(5));
    if (r) got = r->cmd;
    return {false, 0};
  }
};

TEST(Dispatcher, TermSignalArrivesAsStop) {
  auto platform = LinuxServicePlatform("Verolin", 890);
  StopOnRequest handler;
  EXPECT_FALSE(platform.dispatcher->Run("Verolin", handler));
  EXPECT_EQ(handler.got, static_cast<uint32_t>(Control::kStop));
}

class RecordingLog final : public EventLog {
 public:
  verolin::Error Write(EventType type, uint32_t id, const std::string& text) override {
    std::lock_guard lock(mu_);
    entries_.push_back({type, id, text});
    return {};
  }
  struct Entry {
    EventType type;
    uint32_t id;
    std::string text;
  };
  // Waits up to 5 s until `n` entries are there; what is there then.
  std::vector<Entry> WaitFor(size_t n) {
    // 500 rounds of 10 ms give the five-second limit.
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(mu_);
        if (entries_.size() >= n) return entries_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After the limit this returns what is there even if fewer than `n`, so the caller's checks
    // report the shortfall.
    std::lock_guard lock(mu_);
    return entries_;
  }

 private:
  std::mutex mu_;
  std::vector<Entry> entries_;
};

// Stops on the first signal; while its stop runs, SIGINT and SIGTERM come again.
class StopWithRepeats final : public ServiceHandler {
 public:
  explicit StopWithRepeats(RecordingLog& log) : log_(log) {}
  std::vector<uint32_t> got;
  std::vector<RecordingLog::Entry> logged;
  std::pair<bool, uint32_t> Execute(const std::vector<std::string>&, RequestChannel& requests,
                                    StatusSink&) override {
    RealClock clock;
    kill(getpid(), SIGTERM);
    if (auto r = requests.ReceiveUntil(clock, clock.Now() + std::chrono::seconds(5))) got.push_back(r->cmd);
    // These come while the stop is under way; the test expects two warnings in the log and no
    // second request, which the 100 ms receive confirms.
    kill(getpid(), SIGINT);
    kill(getpid(), SIGTERM);
    logged = log_.WaitFor(2);
    if (auto r = requests.ReceiveUntil(clock, clock.Now() + std::chrono::milliseconds(100))) got.push_back(r->cmd);
    return {false, 0};
  }

 private:
  RecordingLog& log_;
};

TEST(Dispatcher, SignalsDuringTheStopAreLoggedAndChangeNothing) {
  RecordingLog log;
  auto dispatcher = NewSignalDispatcher(log, 890);
  StopWithRepeats handler(log);
  EXPECT_FALSE(dispatcher->Run("Verolin", handler));
  // Exactly one request: the first SIGTERM's kStop.
  EXPECT_EQ(handler.got, std::vector<uint32_t>{static_cast<uint32_t>(Control::kStop)});
  const std::string from = " from process " + std::to_string(getpid());
  std::vector<std::string> texts;
  for (const auto& e : handler.logged) {
    EXPECT_EQ(e.type, EventType::kWarning);
    EXPECT_EQ(e.id, 890u);
    texts.push_back(e.text);
  }
  std::sort(texts.begin(), texts.end());  // the kernel hands pending signals over by number
  // Each warning names the signal, the sending process and that it was ignored.
  EXPECT_EQ(texts, (std::vector<std::string>{"SIGINT" + from + " ignored: the service is already stopping",
                                             "SIGTERM" + from + " ignored: the service is already stopping"}));
}

}  // namespace
}  // namespace platform
