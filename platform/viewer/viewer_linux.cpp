// Linux launcher: a double fork, so the program is adopted by init and never becomes our zombie;
// a close-on-exec pipe carries the exec failure back to the caller.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs.h"
#include "platform/viewer/viewer.h"

namespace platform {
namespace {

// Closes every descriptor from 3 up except `keep`, so the program holds none of the service's
// sockets or files (a listening socket kept by a viewer would block the service's restart).
void CloseInheritedFds(int keep, int max_fd) {
  if (close_range(3, keep - 1, 0) == 0 && close_range(keep + 1, ~0U, 0) == 0) return;
  for (int fd = 3; fd < max_fd; ++fd) {
    if (fd != keep) close(fd);
  }
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void ExecProgram(const char* program, char* const argv[], int status_fd, int max_fd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd > 0) {
    dup2(null_fd, STDIN_FILENO);
    close(null_fd);
  }
  CloseInheritedFds(status_fd, max_fd);
  execv(program, argv);
  int err = errno;
  (void)!write(status_fd, &err, sizeof err);
  _exit(127);
}

class LinuxViewerLauncher : public ViewerLauncher {
 public:
  verolin::Error Start(const std::string& program, const std::vector<std::string>& args) override {
    auto fail = [&](int err) { return verolin::SysError("fork/exec", program, err); };
    if (program.find('\0') != std::string::npos) return fail(EINVAL);
    // argv is built before forking: the child may not allocate.
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program);
    for (const auto& a : args) {
      if (a.find('\0') != std::string::npos) return fail(EINVAL);
      owned.push_back(a);
    }
    std::vector<char*> argv;
    for (auto& s : owned) argv.push_back(s.data());
    argv.push_back(nullptr);

    long open_max = sysconf(_SC_OPEN_MAX);
    int max_fd = open_max > 0 && open_max < (1 << 20) ? static_cast<int>(open_max) : (1 << 20);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return fail(errno);
    pid_t child = fork();
    if (child < 0) {
      int err = errno;
      close(fds[0]);
      close(fds[1]);
      return fail(err);
    }
    if (child == 0) {
      close(fds[0]);
      pid_t grandchild = fork();
      if (grandchild == 0) ExecProgram(program.c_str(), argv.data(), fds[1], max_fd);
      if (grandchild < 0) {
        int err = errno;
        (void)!write(fds[1], &err, sizeof err);
      }
      _exit(0);
    }
    close(fds[1]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    while ((n = read(fds[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    close(fds[0]);
    if (n == static_cast<ssize_t>(sizeof err)) return fail(err);
    return {};
  }
};

}  // namespace

ViewerLauncher* DefaultViewerLauncher() {
  static LinuxViewerLauncher* launcher = new LinuxViewerLauncher;
  return launcher;
}

}  // namespace platform
