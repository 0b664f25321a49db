#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/service_manager/run_program.h"
#include "platform/service_manager/service_manager.h"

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
    dir_ = fs::temp_directory_path() / ("svc-test-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "units");
    std::ofstream script(dir_ / "bin" / "systemctl");
    script << "#!/bin/sh\necho \"$@\" >> '" << (dir_ / "calls").string() << "'\n"
           << "[ \"$1\" = is-active ] && echo inactive && exit 3\nexit 0\n";
    script.close();
    fs::permissions(dir_ / "bin" / "systemctl", fs::perms::owner_all);
    old_path_ = getenv("PATH");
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
  auto platform = LinuxServicePlatform("Verolin");
  auto manager = platform.connect();
  ASSERT_TRUE(manager.ok());
  EXPECT_FALSE((*manager)->Open("Verolin").ok());

  ServiceConfig config{"Verolin", "ECR driver (Verolin)", "driver", "/opt/a b/verolin",
                       {"is", "auto-started"}};
  auto created = (*manager)->Create(config);
  ASSERT_TRUE(created.ok()) << created.error().text();
  std::string unit = ReadFile(dir_ / "units" / "Verolin.service");
  EXPECT_NE(unit.find("Description=ECR driver (Verolin)\n"), std::string::npos);
  EXPECT_NE(unit.find("ExecStart=\"/opt/a b/verolin\" \"is\" \"auto-started\"\n"),
            std::string::npos);
  EXPECT_NE(unit.find("\n[Service]\n"), std::string::npos);
  EXPECT_LT(unit.find("\n[Service]\n"), unit.find("\nLimitNOFILE=65536\n"));
  EXPECT_LT(unit.find("\nLimitNOFILE=65536\n"), unit.find("\n[Install]\n"));

  auto opened = (*manager)->Open("Verolin");
  ASSERT_TRUE(opened.ok());
  auto status = (*opened)->Query();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->state, State::kStopped);
  EXPECT_FALSE((*opened)->Delete());
  EXPECT_FALSE(fs::exists(dir_ / "units" / "Verolin.service"));
  EXPECT_EQ(ReadFile(dir_ / "calls"),
            "daemon-reload\nenable Verolin.service\nis-active Verolin.service\n"
            "disable Verolin.service\ndaemon-reload\n");
}

TEST(RunProgram, ReportsExitCodeOutputAndTimeOut) {
  auto ok = RunProgram({"sh", "-c", "echo hi; exit 3"}, std::chrono::seconds(5));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->exit_code, 3);
  EXPECT_EQ(ok->output, "hi\n");

  auto slow = RunProgram({"sleep", "5"}, std::chrono::milliseconds(100));
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error().message(), "sleep: no answer within 100ms");

  EXPECT_FALSE(RunProgram({"/nonexistent/program"}, std::chrono::seconds(1)).ok());
}

class StopOnRequest final : public ServiceHandler {
 public:
  uint32_t got = 0;
  std::pair<bool, uint32_t> Execute(const std::vector<std::string>&, RequestChannel& requests,
                                    StatusSink&) override {
    RealClock clock;
    kill(getpid(), SIGTERM);
    auto r = requests.ReceiveUntil(clock, clock.Now() + std::chrono::seconds(5));
    if (r) got = r->cmd;
    return {false, 0};
  }
};

TEST(Dispatcher, TermSignalArrivesAsStop) {
  auto platform = LinuxServicePlatform("Verolin");
  StopOnRequest handler;
  EXPECT_FALSE(platform.dispatcher->Run("Verolin", handler));
  EXPECT_EQ(handler.got, static_cast<uint32_t>(Control::kStop));
}

}  // namespace
}  // namespace platform
