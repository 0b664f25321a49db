/*
 * Starts and manages child programs with posix_spawn and can capture their standard output through
 * a close-on-exec pipe. A ChildProcess owns the pid and the pipe's read end. ReadLine and ReadAll
 * share buffered_, so bytes read past one line stay there for the next call. Wait, Stop and
 * Running reap the child and set pid_ to -1; after that, Kill and the destructor only close the
 * pipe. RunForOutput runs Spawn, ReadAll and Wait under one deadline.
 */
#include "testing/addin_e2e/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace addin_e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers point into `texts`, which must outlive the result and must not be resized;
// posix_spawn needs the trailing null to end the array.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Clamped at 0, so poll returns at once instead of blocking forever, as it would with a negative
// timeout.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Kill first, so a process this object already owns is not left running when it is
    // overwritten.
    Kill();
    pid_ = other.pid_;
    out_fd_ = other.out_fd_;
    buffered_ = std::move(other.buffered_);
    other.pid_ = -1;
    other.out_fd_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() { Kill(); }

std::optional<ChildProcess> ChildProcess::Spawn(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& env,
                                                bool capture_stdout, std::string* error) {
  int pipe_fds[2] = {-1, -1};
  // O_CLOEXEC keeps both ends out of the child except through the dup2 onto stdout, since the copy
  // dup2 makes does not carry the flag.
  if (capture_stdout && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture_stdout) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  // posix_spawn takes non-const char* arrays, so argv and env are copied into local strings that
  // the pointers can refer to.
  std::vector<std::string> args = argv, vars = env;
  std::vector<char*> arg_ptrs = Pointers(args), env_ptrs = Pointers(vars);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end, so reads on the other end can see end of file once the
  // child's output closes.
  if (capture_stdout) ::close(pipe_fds[1]);
  if (rc != 0) {
    if (capture_stdout) ::close(pipe_fds[0]);
    *error = argv[0] + ": " + std::strerror(rc);
    return std::nullopt;
  }
  ChildProcess child;
  child.pid_ = pid;
  child.out_fd_ = capture_stdout ? pipe_fds[0] : -1;
  return child;
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (size_t nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    // Without a pipe, only lines that are already buffered can be returned.
    if (out_fd_ < 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, RemainingMs(deadline));
    // An interrupted poll or read is retried with whatever time is left.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[4096];
    ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // End of file or a read error stops reading; a partial line without a newline stays in
    // buffered_, where ReadAll can still return it.
    if (n <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<size_t>(n));
  }
}

std::string ChildProcess::ReadAll(std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  while (out_fd_ >= 0) {
    pollfd p{out_fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[4096];
    ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffered_.append(chunk, static_cast<size_t>(n));
  }
  // Hands back everything buffered, including lines ReadLine had read ahead, and leaves the buffer
  // empty.
  return std::exchange(buffered_, std::string());
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  Clock::time_point deadline = Clock::now() + timeout;
  int status = 0;
  for (;;) {
    // Polled with WNOHANG every 20 ms so that the timeout can be enforced, because waitpid has no
    // timeout of its own.
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return status;
    }
    // A waitpid error other than EINTR means this pid can no longer be waited for, so it is
    // dropped without a status.
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      return std::nullopt;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Past the deadline the child is killed and reaped, and its pipe is closed as well.
  Kill();
  return std::nullopt;
}

bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // waitpid answers 0 while the child is still running; any other answer, whether the pid or an
  // error, counts as ended.
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

std::optional<int> ChildProcess::Stop(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  ::kill(pid_, SIGTERM);
  return Wait(timeout);
}

void ChildProcess::Kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    // A blocking wait after SIGKILL reaps the child so no zombie is left; it is retried only on
    // EINTR.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (out_fd_ >= 0) {
    ::close(out_fd_);
    out_fd_ = -1;
  }
}

std::optional<std::string> RunForOutput(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& env,
                                        std::chrono::milliseconds timeout, std::string* error) {
  Clock::time_point deadline = Clock::now() + timeout;
  auto child = ChildProcess::Spawn(argv, env, true, error);
  if (!child) return std::nullopt;
  // ReadAll may use the whole timeout. Wait then gets the time that remains plus one second, so a
  // program that closes its output just before it exits can still be reaped.
  std::string out = child->ReadAll(timeout);
  std::optional<int> status =
      child->Wait(std::chrono::milliseconds(RemainingMs(deadline)) + std::chrono::seconds(1));
  if (!status) {
    *error = argv[0] + " did not finish in time";
    return std::nullopt;
  }
  // Death by a signal or a non-zero exit counts as failure, and the captured output goes into the
  // error text.
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    *error = argv[0] + " failed (wait status " + std::to_string(*status) + "): " + out;
    return std::nullopt;
  }
  return out;
}

}  // namespace addin_e2e
