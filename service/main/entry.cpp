/*
 * Picks the program's mode. Outside an interactive session it hands control to the service
 * dispatcher, whose handler starts and stops the application through the runner. Inside one it
 * runs a single command against the fixed service name and writes any failure to the event log.
 */
#include "service/main/entry.h"

#include "common/ascii.h"
#include "common/gofmt.h"
#include "service/main/commands.h"
#include "service/main/win_service.h"

namespace verolin::service {
namespace {

using platform::EventType;

void runService(platform::ServicePlatform& platform, platform::Clock& clock, AppRunner& runner,
                const std::string& name) {
  // The callbacks hold the runner by reference, so it must outlive the dispatcher's Run.
  winservice handler(clock, *platform.event_log, [&runner] { runner.runApp(); },
                     [&runner] { runner.stopApp(); });
  if (Error err = platform.dispatcher->Run(name, handler))
    platform.event_log->Write(EventType::kError, kEventId,
                              Sprintf("%s service failed: %v", name, err));
  else
    platform.event_log->Write(EventType::kInformation, kEventId,
                              Sprintf("%s service stopped.", name));
}

}  // namespace

int usage(std::ostream& err, const std::string& argv0, const std::string& reason) {
  err << reason << "\n\n"
      << Sprintf("Usage: %s <command>\n", argv0) << "        where <command> is one of\n"
      << "        install, remove, start or stop.\n";
  err.flush();
  return 2;
}

int Main(int argc, const char* const* argv, platform::ServicePlatform& platform,
         platform::Clock& clock, AppRunner& runner, std::ostream& err) {
  // With an empty argv, the usage text names the program "verolin".
  std::string argv0 = argc > 0 ? argv[0] : "verolin";
  bool interactive = false;
  auto check = platform.is_interactive();
  if (check.ok()) {
    interactive = *check;
  } else if (platform.event_log->Write(
                 EventType::kError, kEventId,
                 "Failed to determine if we are running in an interactive session.")) {
    // When the session check fails and the error entry cannot be written either, the program exits
    // 0 at once. When the entry is written, it goes on as a service, because interactive stays
    // false.
    return 0;
  }
  if (!interactive) {
    runService(platform, clock, runner, kServiceName);
    return 0;
  }

  if (argc < 2) return usage(err, argv0, "No command specified!!!");
  // Commands match case-insensitively for ASCII letters, so "Install" and "INSTALL" both install.
  std::string cmd = ToLowerAscii(argv[1]);
  CommandContext ctx{platform, clock, argv0};
  Error result;
  if (cmd == "install") result = installService(ctx, kServiceName, kDisplayName);
  else if (cmd == "remove") result = removeService(ctx, kServiceName);
  else if (cmd == "start") result = startService(ctx, kServiceName);
  else if (cmd == "stop")
    result = controlService(ctx, kServiceName, platform::Control::kStop, platform::State::kStopped);
  else return usage(err, argv0, Sprintf("Invalid command %s", cmd));

  if (result)
    platform.event_log->Write(EventType::kError, kEventId,
                              Sprintf("Failed to %s %s: %v", cmd, kServiceName, result));
  return 0;
}

}  // namespace verolin::service
