#pragma once
// Starting an outside program (the PDF viewer) directly, without a shell and without waiting.

#include <string>
#include <vector>

#include "common/error.h"

namespace platform {

class ViewerLauncher {
 public:
  ViewerLauncher() = default;
  ViewerLauncher(const ViewerLauncher&) = delete;
  ViewerLauncher& operator=(const ViewerLauncher&) = delete;
  virtual ~ViewerLauncher() = default;

  // Starts the executable file `program` with `args` as its arguments (argv[1..], each passed as
  // it stands; no shell, no PATH search) and returns once it has been started. Never waits for the
  // program to end and leaves no zombie behind. When the program cannot be started the error reads
  // "fork/exec <program>: <reason>". Safe across threads.
  virtual verolin::Error Start(const std::string& program, const std::vector<std::string>& args) = 0;
};

// The launcher of this machine. Process-wide; the caller must not delete it.
ViewerLauncher* DefaultViewerLauncher();

}  // namespace platform
