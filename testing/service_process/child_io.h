#pragma once
// Child-process plumbing shared by the service and fake-cloud process fixtures.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace verolin::testkit {

// Spawns argv[0] with exactly `env`, stdin from /dev/null and stderr appended to `output_file`.
// stdout goes to `output_file` too, unless `stdout_pipe` is given: then it receives the read end
// of a pipe that is the child's stdout (close-on-exec; the caller closes it).
Result<pid_t> SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& output_file, int* stdout_pipe);

// Waits up to `bound` for `pid` to end and reaps it, storing the wait status; false when it still
// runs after `bound`.
bool WaitChild(pid_t pid, std::chrono::milliseconds bound, int* status);

// Reads from `fd` until a newline; the line without it. None on end of file, an error or when no
// whole line came within `timeout`.
std::optional<std::string> ReadLine(int fd, std::chrono::milliseconds timeout);

// Runs argv[0] with exactly `env` to its end, at most `bound` (then it is killed), its stderr
// appended to `output_file`. Its stdout when it exits with code 0; else an error with what it
// wrote to stdout and the text of `output_file`.
Result<std::string> RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                             const std::string& output_file, std::chrono::milliseconds bound);

}  // namespace verolin::testkit
