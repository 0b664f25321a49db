#pragma once
// The program's entry after start-up: runs as the service under the service manager, else
// carries out one command on its own service.

#include <ostream>

#include "platform/service_manager/service_manager.h"
#include "service/main/app_runner.h"

namespace verolin::service {

// Returns the process exit code: 2 after the usage text, else 0 (a failed command is only
// written to the event log).
int Main(int argc, const char* const* argv, platform::ServicePlatform& platform,
         platform::Clock& clock, AppRunner& runner, std::ostream& err);

// Writes the usage text with `reason` to `err`; returns the exit code 2.
int usage(std::ostream& err, const std::string& argv0, const std::string& reason);

}  // namespace verolin::service
