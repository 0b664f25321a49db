#pragma once
// Child processes for the end-to-end tests, in plain POSIX so that the 32-bit test host can
// start the 64-bit programs as well (qemu-user hands execve to the kernel).

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace addin_e2e {

// A started program. The destructor kills and reaps it when Stop was not called.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Runs argv[0] with `env` as its whole environment; its standard output goes to a pipe
  // when `capture_stdout` (read it with ReadLine), else to the test's. Error text in `error`.
  static std::optional<ChildProcess> Spawn(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& env,
                                           bool capture_stdout, std::string* error);

  // The next line of the captured output, without its newline; nullopt when the program
  // closed its output or none came within `timeout`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // The rest of the captured output up to its end, waiting at most `timeout` in all.
  std::string ReadAll(std::chrono::milliseconds timeout);

  // Sends SIGTERM and waits up to `timeout`; the wait status, or nullopt when it had to be
  // killed.
  std::optional<int> Stop(std::chrono::milliseconds timeout);
  // Waits up to `timeout` for the program to end by itself; the wait status, or nullopt
  // (the program is then killed).
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  // True while the program has not ended (reaps it when it has).
  bool Running();

 private:
  void Kill();

  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string buffered_;
};

// Runs a program to its end (at most `timeout`) and gives its standard output when it exits
// with 0; nullopt with the reason in `error` otherwise.
std::optional<std::string> RunForOutput(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& env,
                                        std::chrono::milliseconds timeout, std::string* error);

}  // namespace addin_e2e
