/*
 * Runs the install, remove, start and stop commands on the platform's service manager, and finds
 * the program's own file to register. Each command connects to the manager and opens the service
 * by name, wrapping most platform failures in messages of its own. Stop is a control request
 * followed by polling on the context's clock.
 */
#include "service/main/commands.h"


#include <filesystem>

#include "common/gofmt.h"

namespace verolin::service {
namespace {

namespace fs = std::filesystem;
using platform::EventType;

// The file at `path` if it is one; "%s is directory" for a folder.
Result<std::string> ExistingFile(const fs::path& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec) return Error::New(Sprintf("stat %s: %s", path.string(), ec.message()));
  if (!fs::exists(st)) return Error::New(Sprintf("stat %s: no such file or directory", path.string()));
  // Only a folder is rejected; any other existing type passes, and its path is returned unchanged.
  if (fs::is_directory(st)) return Error::New(Sprintf("%s is directory", path.string()));
  return path.string();
}

// An extension counts only when the last dot comes after the last slash or backslash: in
// "dir.d/svc" the dot at 3 precedes the slash at 5, so the result is false.
bool HasExtension(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

}  // namespace

Result<std::string> exePath(const std::string& argv0) {
  std::error_code ec;
  // The link is used only when it resolves to a regular file; otherwise the lookup falls back to
  // argv0.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && fs::is_regular_file(self, ec)) return self.string();

  fs::path invoked = fs::absolute(argv0, ec);
  if (ec) return Error::New(ec.message());
  auto first = ExistingFile(invoked);
  // A found file, or a name that already has an extension, ends the search with this first result,
  // error included.
  if (first.ok() || HasExtension(invoked.string())) return first;
  fs::path with_exe = invoked.string() + ".exe";
  // When "<name>.exe" is absent, the error about the bare name is returned.
  if (fs::exists(with_exe, ec)) return ExistingFile(with_exe);
  return first;
}

Error installService(CommandContext& ctx, const std::string& name, const std::string& display) {
  ctx.platform.event_log->Write(EventType::kInformation, kEventId,
                                Sprintf("Install %s service.", name));
  auto exe = exePath(ctx.argv0);
  if (!exe) return exe.error();
  auto manager = ctx.platform.connect();
  if (!manager) return manager.error();
  if ((*manager)->Open(name).ok()) return Error::New(Sprintf("service %s already exists", name));

  platform::ServiceConfig config{name, display, kDescription, *exe, {"is", "auto-started"}};
  auto service = (*manager)->Create(config);
  if (!service) return service.error();
  // If the event source fails, Delete is called on the service just created before the error is
  // returned.
  if (Error err = ctx.platform.event_sources->Install(name)) {
    (*service)->Delete();
    return Error::New(Sprintf("SetupelogSource() failed: %v", err));
  }
  return {};
}

Error removeService(CommandContext& ctx, const std::string& name) {
  // Unlike install, removal stops here if the event log entry cannot be written.
  if (Error err = ctx.platform.event_log->Write(EventType::kInformation, kEventId,
                                                Sprintf("Remove %s service.", name)))
    return err;
  auto manager = ctx.platform.connect();
  if (!manager) return manager.error();
  auto service = (*manager)->Open(name);
  if (!service) return Error::New(Sprintf("service %s is not installed", name));
  if (Error err = (*service)->Delete()) return err;
  // The service is deleted before its event source is removed, so this error comes after Delete
  // has succeeded.
  if (Error err = ctx.platform.event_sources->Remove(name))
    return Error::New(Sprintf("RemoveelogSource() failed: %s", err));
  return {};
}

Error startService(CommandContext& ctx, const std::string& name) {
  auto manager = ctx.platform.connect();
  if (!manager) return manager.error();
  auto service = (*manager)->Open(name);
  if (!service) return Error::New(Sprintf("could not access service: %v", service.error()));
  if (Error err = (*service)->Start({"is", "manual-started"}))
    return Error::New(Sprintf("could not start service: %v", err));
  return {};
}

Error controlService(CommandContext& ctx, const std::string& name, platform::Control control,
                     platform::State wanted) {
  auto manager = ctx.platform.connect();
  if (!manager) return manager.error();
  auto service = (*manager)->Open(name);
  if (!service) return Error::New(Sprintf("could not access service: %v", service.error()));
  platform::Status status;
  if (Error err = (*service)->Control(control, &status))
    return Error::New(Sprintf("could not send control=%d: %v", static_cast<int>(control), err));
  // The deadline counts from after the control is sent. The status that Control returned is
  // checked first, so a state that is already reached returns without sleeping.
  auto deadline = ctx.clock.Now() + std::chrono::seconds(10);
  while (status.state != wanted) {
    // With a clock that moves only by the sleeps, this first holds at 10.2 s, after 34 status
    // queries.
    if (ctx.clock.Now() > deadline)
      return Error::New(Sprintf("timeout waiting for service to go to state=%d",
                                static_cast<int>(wanted)));
    ctx.clock.Sleep(std::chrono::milliseconds(300));
    auto now = (*service)->Query();
    if (!now) return Error::New(Sprintf("could not retrieve service status: %v", now.error()));
    status = *now;
  }
  return {};
}

}  // namespace verolin::service
