// A close-on-exec pipe carries a failed exec (or second fork) back to the caller; a successful exec
// closes it, so the caller reads end-of-file.
#include "platform/detached/detached_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Closes every descriptor from 3 up except `keep`, so the program holds none of the caller's
// sockets or files (a listening socket kept by a viewer would block the service's restart).
void CloseInheritedFds(int keep, int max_fd) {
  if (close_range(3, keep - 1, 0) == 0 && close_range(keep + 1, ~0U, 0) == 0) return;
  for (int fd = 3; fd < max_fd; ++fd) {
    if (fd != keep) close(fd);
  }
}

void ReportErrno(int status_fd, int err) { (void)!write(status_fd, &err, sizeof err); }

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
  ReportErrno(status_fd, errno);
  _exit(127);
}

}  // namespace

int SpawnDetached(const char* program, char* const argv[]) {
  long open_max = sysconf(_SC_OPEN_MAX);
  int max_fd = open_max > 0 && open_max < (1 << 20) ? static_cast<int>(open_max) : (1 << 20);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  pid_t child = fork();
  if (child < 0) {
    int err = errno;
    close(fds[0]);
    close(fds[1]);
    return err;
  }
  if (child == 0) {
    close(fds[0]);
    pid_t grandchild = fork();
    if (grandchild == 0) ExecProgram(program, argv, fds[1], max_fd);
    if (grandchild < 0) ReportErrno(fds[1], errno);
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
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

}  // namespace platform
