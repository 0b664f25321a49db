// The process fixtures' own failure paths, with small shell scripts standing in for the programs,
// and one start of the real fake-cloud program.

#include "testing/service_process/service_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/loopback_port.h"
#include "testing/service_process/child_io.h"
#include "testing/service_process/fake_cloud_process.h"
#include "testing/temp_dir.h"

namespace verolin::testkit {
namespace {

using namespace std::chrono_literals;

// Writes `body` under a /bin/sh line and marks it executable, giving a program path a fixture can
// spawn.
std::string Script(const verolin::testing::TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir / name;
  verolin::testing::WriteFile(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(ServiceProcess, StartFailuresSayWhy) {
  verolin::testing::TempDir dir;
  LoopbackPort nobody;  // held, so no other test's server answers there
  ServiceProcess::Options options;
  options.data_dir = dir.path();
  options.port = nobody.port();
  ASSERT_NE(options.port, 0);

  // A path that does not exist fails the access check, and the message must name it.
  options.program = dir / "no-such-program";
  auto missing = ServiceProcess::Start(options);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find("no-such-program"), std::string::npos);

  // The script writes the environment it got to stderr and exits 3; because Start's error holds
  // the program's output, this checks that INVOCATION_ID and ALLUSERSPROFILE reached the child.
  options.program = Script(dir, "ends", "echo \"started as $INVOCATION_ID in $ALLUSERSPROFILE\" >&2; exit 3");
  auto ended = ServiceProcess::Start(options);
  ASSERT_FALSE(ended.ok());
  EXPECT_NE(ended.error().message().find("exit code 3"), std::string::npos) << ended.error().message();
  EXPECT_NE(ended.error().message().find("started as verolin-test in " + dir.path()), std::string::npos)
      << ended.error().message();

  // exec makes sleep the child itself, so after the 300 ms ready time-out the SIGTERM from Stop
  // ends it directly.
  options.program = Script(dir, "silent", "exec sleep 30");
  options.ready_timeout = 300ms;
  auto silent = ServiceProcess::Start(options);
  ASSERT_FALSE(silent.ok());
  EXPECT_NE(silent.error().message().find("did not answer"), std::string::npos) << silent.error().message();
}

TEST(ServiceProcess, TerminateReportsHowTheChildEnded) {
  verolin::testing::TempDir dir;
  // The three cases cover a trap exiting 0 (clean), a trap exiting 4, and an ignored SIGTERM that
  // needs SIGKILL after the 2 s bound (signal 9, code stays -1).
  struct Case {
    const char* body;
    bool clean, killed;
    int code, signal;
  } cases[] = {
      {"trap 'exit 0' TERM; echo ready; while :; do sleep 0.05; done", true, false, 0, 0},
      {"trap 'exit 4' TERM; echo ready; while :; do sleep 0.05; done", false, false, 4, 0},
      {"trap '' TERM; echo ready; exec sleep 30", false, true, -1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string program = Script(dir, "child", c.body);
    int out = -1;
    auto pid = SpawnChild({program}, {"PATH=/usr/bin:/bin"}, dir / "out", &out);
    ASSERT_TRUE(pid.ok()) << pid.error().text();
    // Waiting for "ready" ensures the trap is installed before SIGTERM arrives; otherwise the
    // shell would end by the signal and break the expected exit codes.
    EXPECT_EQ(ReadLine(out, 30s), "ready");  // the trap is set
    ::close(out);
    ExitStatus status = TerminateChild(*pid, 2s);
    EXPECT_EQ(status.clean(), c.clean) << status.text();
    EXPECT_EQ(status.killed, c.killed) << status.text();
    // Compares the exit code for children that exited and the signal number for those that were
    // killed.
    EXPECT_EQ(status.exited ? status.code : status.signal, c.signal == 0 ? c.code : c.signal) << status.text();
  }
}

TEST(RunToEnd, OutputOnSuccessAndWhyOtherwise) {
  verolin::testing::TempDir dir;
  auto ok = RunToEnd({Script(dir, "ok", "printf 'line 1\\nline 2'")}, {}, dir / "err", 30s);
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(*ok, "line 1\nline 2");

  auto failed = RunToEnd({Script(dir, "failed", "echo body; echo reason >&2; exit 22")}, {}, dir / "err", 30s);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message().find("body"), std::string::npos) << failed.error().message();
  EXPECT_NE(failed.error().message().find("reason"), std::string::npos) << failed.error().message();

  auto start = std::chrono::steady_clock::now();
  // A 300 ms bound on a 30 s sleep must fail quickly; the 15 s check shows the child was not
  // waited out.
  auto hung = RunToEnd({Script(dir, "hung", "exec sleep 30")}, {}, dir / "err", 300ms);
  ASSERT_FALSE(hung.ok());
  EXPECT_NE(hung.error().message().find("did not end in time"), std::string::npos) << hung.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

TEST(ServiceProcess, ConfigIsReplacedWhole) {
  verolin::testing::TempDir dir;
  ASSERT_TRUE(WriteServiceConfig(dir.path(), "a: 1\n").ok());
  ASSERT_TRUE(WriteServiceConfig(dir.path(), "b: 2\n").ok());
  EXPECT_EQ(verolin::testing::ReadFile(ServiceConfigPath(dir.path())), "b: 2\n");
  EXPECT_EQ(ServiceConfigPath(dir.path()), dir.path() + "/ecrTolvenaDriver/conf/production.yaml");
  size_t files = 0;
  // Exactly one regular file in the folder shows that the ".writing" temporary was renamed away.
  for (auto& e : std::filesystem::directory_iterator(dir.path() + "/ecrTolvenaDriver/conf")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary left behind
}

TEST(FakeCloudProcess, BadReadyLinesAreRefused) {
  verolin::testing::TempDir dir;
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {"exit 1", "printed no ready line"},
      {"echo 'listening'; exec sleep 30", "unexpected ready line: listening"},
      {"echo '{\"port\":1,\"baseUrl\":\"u\",\"apiKey\":\"k\",\"caFile\":\"c\",\"registers\":[{}]}'; exec sleep 30",
       "bad register"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    FakeCloudProcess::Options options;
    // The same script name is overwritten for each case.
    options.program = Script(dir, "cloud", c.body);
    options.cert_dir = dir.path();
    options.ready_timeout = 10s;
    auto cloud = FakeCloudProcess::Start(options);
    ASSERT_FALSE(cloud.ok());
    EXPECT_NE(cloud.error().message().find(c.error), std::string::npos) << cloud.error().message();
  }
}

TEST(FakeCloudProcess, TheRealProgramReportsWhereItListens) {
  std::string program = BuiltProgram("fake-cloud");
  // Skipped rather than failed when the program was not built.
  if (program.empty()) GTEST_SKIP() << "fake-cloud is not built (default preset)";
  verolin::testing::TempDir dir;
  FakeCloudProcess::Options options;
  options.program = program;
  options.cert_dir = dir.path();
  options.api_key = "test-key";
  options.registers = {"600400300200:secret:1234", "600400300201:other:4321"};
  auto cloud = FakeCloudProcess::Start(options);
  ASSERT_TRUE(cloud.ok()) << cloud.error().text();
  EXPECT_NE((*cloud)->port(), 0);
  EXPECT_EQ((*cloud)->base_url(), "https://127.0.0.1:" + std::to_string((*cloud)->port()) + "/partner/api");
  EXPECT_EQ((*cloud)->api_key(), "test-key");
  EXPECT_EQ((*cloud)->ca_file(), dir / "ca.pem");
  EXPECT_TRUE(std::filesystem::exists((*cloud)->ca_file()));
  EXPECT_EQ((*cloud)->register_ids().size(), 2u);
  // A clean status requires the real program to exit 0 on SIGTERM within the bound.
  EXPECT_TRUE((*cloud)->Stop().clean()) << (*cloud)->Stop().text();
}

}  // namespace
}  // namespace verolin::testkit
