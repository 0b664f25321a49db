#pragma once
// Runs a program with an argument vector (no shell), waits for it within a time-out and returns
// its exit code with what it wrote (standard output and error together, at most 64 KiB kept).

#include <chrono>
#include <string>
#include <vector>

#include "common/error.h"

namespace platform {

struct ProgramResult {
  int exit_code = 0;
  std::string output;
};

// REQUIRES: argv is not empty; argv[0] is looked up in PATH.
verolin::Result<ProgramResult> RunProgram(const std::vector<std::string>& argv,
                                          std::chrono::milliseconds timeout);

}  // namespace platform
