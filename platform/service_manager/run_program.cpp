/*
 * Spawns argv through posix_spawnp with standard output and error on one pipe and standard input
 * on /dev/null, reads the pipe until end of file or the deadline, then reaps the child. On
 * time-out the child is killed with SIGKILL and an error is returned instead of a result;
 * otherwise the exit code is the program's own, or 128 plus the number of the signal that ended
 * it.
 */
#include "platform/service_manager/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/gofmt.h"

extern char** environ;

namespace platform {
namespace {
constexpr size_t kMaxOutput = 64 * 1024;
}

verolin::Result<ProgramResult> RunProgram(const std::vector<std::string>& argv,
                                          std::chrono::milliseconds timeout) {
  int fds[2];
  // O_CLOEXEC keeps both ends out of any program spawned; in the child only the dup2 copies on
  // descriptors 1 and 2 lack the flag and survive exec.
  if (pipe2(fds, O_CLOEXEC) != 0)
    return verolin::Error::New(verolin::Sprintf("pipe: %s", std::strerror(errno)));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The child starts with no signal blocked, whatever this process holds (stop_signals.h).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno, hence strerror(rc) below.
  int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end is closed before reading; otherwise read never sees end of file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return verolin::Error::New(verolin::Sprintf("exec: \"%s\": %s", argv[0], std::strerror(rc)));
  }

  ProgramResult result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool timed_out = false;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is truncated to whole milliseconds, so under 1 ms counts as a time-out.
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left.count()));
    // An interrupted poll or read is retried with the time left computed again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      timed_out = n == 0;
      break;
    }
    ssize_t got = read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Past 64 KiB room is 0: the pipe is still drained so the child does not block on a full pipe,
    // but nothing more is kept.
    size_t room = kMaxOutput - std::min(kMaxOutput, result.output.size());
    result.output.append(buf, std::min(room, static_cast<size_t>(got)));
  }
  close(fds[0]);
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  // Reaping after the kill keeps the child from staying a zombie.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out)
    return verolin::Error::New(verolin::Sprintf("%s: no answer within %v", argv[0],
                                                verolin::FormatDuration(timeout)));
  // A child ended by SIGTERM (15) gives 143.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace platform
