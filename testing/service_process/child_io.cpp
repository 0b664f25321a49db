/*
 * Runs helper processes for test fixtures with posix_spawn and reads their output under deadlines.
 * SpawnChild sets up the child's stdin, stdout and stderr. RunToEnd calls it with a stdout pipe
 * and drains that pipe until end of file or the deadline. It then reaps the child with WaitChild
 * within what is left of the same deadline, killing it when time has run out. ReadLine reads one
 * byte at a time, so no bytes past the newline are taken from the pipe.
 */
#include "testing/service_process/child_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace verolin::testkit {

using Clock = std::chrono::steady_clock;

Result<pid_t> SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& output_file, int* stdout_pipe) {
  int pipe_fds[2] = {-1, -1};
  // The pipe is close-on-exec, so the child keeps only the copy duplicated onto fd 1, and not the
  // original ends.
  if (stdout_pipe != nullptr && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return Error::New(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending lets several children or runs share one output file without truncating it.
  posix_spawn_file_actions_addopen(&actions, 2, output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (stdout_pipe != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  } else {
    // Without a pipe, stdout becomes a copy of fd 2, so both streams land in output_file. Fd 2 is
    // opened by the earlier action, which must come first.
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  }

  // The copies give mutable char buffers for posix_spawn's char* arrays, and they outlive the
  // call.
  std::vector<std::string> args = argv, vars = env;
  std::vector<char*> argp, envp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : vars) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn uses the path as given, with no PATH search, and reports failure through its
  // return value rather than errno.
  int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end at once, so the reader sees end of file when the child's
  // stdout closes.
  if (stdout_pipe != nullptr) ::close(pipe_fds[1]);
  if (rc != 0) {
    if (stdout_pipe != nullptr) ::close(pipe_fds[0]);
    return Error::New("spawn " + args[0] + ": " + std::strerror(rc));
  }
  if (stdout_pipe != nullptr) *stdout_pipe = pipe_fds[0];
  return pid;
}

bool WaitChild(pid_t pid, std::chrono::milliseconds bound, int* status) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    pid_t got = ::waitpid(pid, status, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) return true;  // not our child (already reaped)
    if (Clock::now() >= deadline) return false;
    // The child is checked every 20 ms rather than waited on with blocking, so the bound is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<std::string> ReadLine(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string line;
  for (;;) {
    // The time left is recomputed on each pass, so the timeout covers the whole line, not each
    // byte.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char c = 0;
    // One byte per read leaves anything after the newline in the pipe for the next call.
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

Result<std::string> RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                             const std::string& output_file, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  int out_fd = -1;
  Result<pid_t> pid = SpawnChild(argv, env, output_file, &out_fd);
  if (!pid.ok()) return pid.error();
  std::string out;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // When the deadline passes, reading stops and the WaitChild below gets no time, so a child
    // still running is killed.
    if (left.count() <= 0) break;
    pollfd p{out_fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[4096];
    ssize_t n = ::read(out_fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  ::close(out_fd);
  int status = 0;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // The max with 0 keeps a passed deadline from becoming a negative bound; WaitChild then checks
  // only once.
  if (!WaitChild(*pid, std::max(left, std::chrono::milliseconds(0)), &status)) {
    ::kill(*pid, SIGKILL);
    // After SIGKILL the child is reaped so it does not remain a zombie.
    WaitChild(*pid, std::chrono::seconds(10), &status);
    return Error::New(argv[0] + " did not end in time");
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return out;
  std::ifstream err_file(output_file);
  std::stringstream err_text;
  err_text << err_file.rdbuf();
  return Error::New(argv[0] + " failed (wait status " + std::to_string(status) + "): " + out + " " +
                    err_text.str());
}

}  // namespace verolin::testkit
