/*
 * Checks DefaultViewerLauncher's Start against shell scripts written into a fresh temporary
 * directory. Each script reports its pid, its arguments and, in one case, its open descriptors
 * through side files, which the test polls for. The cases cover arguments passed verbatim without
 * shell evaluation, an immediate return with no child left to reap, no descriptor of the test
 * process reaching the program, and the wording of start failures. The last case checks that
 * FakeViewerLauncher records each call and returns a scripted error.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/viewer/fake_viewer.h"
#include "platform/viewer/viewer.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "viewer_test.XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside tmpl's own buffer, so afterwards tmpl holds the created
    // directory's name.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An executable script that records its pid and its arguments, one "[arg]" a line, then runs
  // `tail` (for example "exec sleep 30").
  std::string WriteScript(const std::string& tail) {
    std::string path = (dir_ / "sumatra.exe").string();
    // Arguments go to a temporary file that is then renamed, so WaitForFile, which returns on the
    // first successful open, never reads a half-written list; the pid is written before that, so
    // it is complete once .args exists.
    std::ofstream(path) << "#!/bin/sh\n"
                           "echo $$ > \"$0.pid\"\n"
                           "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0.tmp\"\n"
                           "mv \"$0.tmp\" \"$0.args\"\n"
                        << tail << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  // Waits (bounded) for `path` to appear and returns its content, or "" on time-out.
  static std::string WaitForFile(const std::string& path) {
    auto deadline = steady_clock::now() + std::chrono::seconds(20);
    while (steady_clock::now() < deadline) {
      std::ifstream in(path);
      if (in) {
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }

  fs::path dir_;
};

TEST_F(ViewerTest, PassesEachArgumentAsItStandsWithoutAShell) {
  std::string program = WriteScript("");
  // Each element must arrive as exactly one argument, including spaces, shell syntax, an empty
  // string and non-ASCII text.
  ASSERT_TRUE(DefaultViewerLauncher()
                  ->Start(program, {"-zoom fit-content", "$(touch pwned)", "a;b|c", "", "Қазақ"})
                  .ok());
  EXPECT_EQ(WaitForFile(program + ".args"),
            "[-zoom fit-content]\n[$(touch pwned)]\n[a;b|c]\n[]\n[Қазақ]\n");
  // The file would exist only if a shell had expanded the second argument.
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(ViewerTest, ReturnsWithoutWaitingAndLeavesNoChildBehind) {
  std::string program = WriteScript("exec sleep 30");
  auto started = steady_clock::now();
  ASSERT_TRUE(DefaultViewerLauncher()->Start(program, {"x"}).ok());
  // The script sleeps for 30 seconds, so staying under 10 shows Start did not wait for the
  // program.
  EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(10));

  // Waiting for .args first guarantees that the .pid file, written earlier by the script, is
  // complete.
  ASSERT_FALSE(WaitForFile(program + ".args").empty());
  std::string pid_text = WaitForFile(program + ".pid");
  pid_t pid = std::stoi(pid_text);
  EXPECT_EQ(kill(pid, 0), 0) << "the program should still run";
  // Neither the program nor the helper process is our child: nothing to reap, no zombie.
  errno = 0;
  // With WNOHANG and no children at all, waitpid fails with ECHILD; a running or unreaped child
  // would give 0 or a pid instead.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // exec keeps the script's pid, so this ends the sleep that the script started.
  kill(pid, SIGKILL);
}

TEST_F(ViewerTest, ProgramInheritsNoDescriptorsOfTheService) {
  int fd = open((dir_ / "held").c_str(), O_WRONLY | O_CREAT, 0644);  // no close-on-exec
  ASSERT_GE(fd, 0);
  // Descriptor 100 is open in the test process and lacks close-on-exec, so only the launcher can
  // keep it from the program.
  ASSERT_EQ(dup2(fd, 100), 100);
  close(fd);
  // In the script $$ is the program's own pid, so this lists the descriptors the program was
  // given.
  std::string program = WriteScript("ls /proc/$$/fd > \"$0.fds.tmp\"; mv \"$0.fds.tmp\" \"$0.fds\"");
  ASSERT_TRUE(DefaultViewerLauncher()->Start(program, {"x"}).ok());
  std::string fds = WaitForFile(program + ".fds");
  close(100);
  ASSERT_FALSE(fds.empty());
  // The leading newline lets the first entry match as well, and the surrounding newlines keep
  // names such as 1000 from matching.
  EXPECT_EQ(("\n" + fds).find("\n100\n"), std::string::npos) << fds;
}

TEST_F(ViewerTest, ReportsAProgramThatCannotStart) {
  std::string missing = (dir_ / "sumatra.exe").string();
  EXPECT_EQ(DefaultViewerLauncher()->Start(missing, {"x"}).text(),
            "fork/exec " + missing + ": no such file or directory");

  std::ofstream(missing) << "#!/bin/sh\n";
  chmod(missing.c_str(), 0644);
  // The file now exists but has no execute permission, which gives a different error text.
  EXPECT_EQ(DefaultViewerLauncher()->Start(missing, {}).text(),
            "fork/exec " + missing + ": permission denied");
}

TEST(FakeViewerLauncherTest, RecordsStartsAndReturnsTheScriptedResult) {
  FakeViewerLauncher fake;
  EXPECT_TRUE(fake.Start("/p/sumatra.exe", {"-silent"}).ok());
  // The Start after this returns the given error.
  fake.FailWith(verolin::Error::New("boom"));
  EXPECT_EQ(fake.Start("/q", {}).text(), "boom");
  // Both calls are recorded, including the failed one.
  ASSERT_EQ(fake.launches().size(), 2u);
  EXPECT_EQ(fake.launches()[0].program, "/p/sumatra.exe");
  EXPECT_EQ(fake.launches()[0].args, std::vector<std::string>{"-silent"});
  EXPECT_EQ(fake.launches()[1].program, "/q");
}

}  // namespace
}  // namespace platform
