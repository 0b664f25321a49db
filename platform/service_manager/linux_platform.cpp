// The service manager on Linux: systemd units written into the unit folder and driven through
// systemctl, syslog as the event log, SIGTERM/SIGINT as the stop request (stop_signals.h).

#include <syslog.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/gofmt.h"
#include "platform/service_manager/run_program.h"
#include "platform/service_manager/service_manager.h"
#include "platform/service_manager/stop_signals.h"

namespace platform {
namespace {

using verolin::Error;
using verolin::Result;
using verolin::Sprintf;
namespace fs = std::filesystem;

// Each systemctl call gets this long; past it RunProgram kills the program and returns an error.
constexpr std::chrono::seconds kSystemctlTimeout{30};

std::string UnitDir() {
  // Read on every call, so a test can point the folder elsewhere; an empty value counts as unset.
  const char* dir = std::getenv("VEROLIN_UNIT_DIR");
  return dir && *dir ? dir : "/etc/systemd/system";
}

// Runs systemctl with the given words and no shell; a non-zero exit becomes an error carrying the
// output with trailing line breaks stripped, e.g. {"enable", "x.service"} exiting 1 with "boom\n"
// gives "systemctl enable: exit status 1: boom".
Error Systemctl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"systemctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto run = RunProgram(argv, kSystemctlTimeout);
  if (!run) return run.error();
  if (run->exit_code != 0) {
    std::string out = run->output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return Error::New(Sprintf("systemctl %s: exit status %d: %s", args.empty() ? "" : args[0],
                              run->exit_code, out));
  }
  return {};
}

// One word of ExecStart, quoted so systemd reads it back unchanged.
std::string UnitWord(const std::string& word) {
  // Backslash-escapes quotes and backslashes and doubles % and $ so systemd expands no specifier
  // or variable; the word a"b%c becomes "a\"b%%c".
  std::string out = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  return out + "\"";
}

class SystemdService final : public Service {
 public:
  explicit SystemdService(std::string name) : name_(std::move(name)) {}

  Error Start(const std::vector<std::string>&) override {
    // systemd passes no start arguments; the service ignores them anyway.
    return Systemctl({"start", "--no-block", Unit()});
  }

  Error Control(platform::Control control, Status* status) override {
    // Only stop has a systemctl counterpart here; pause, continue, interrogate and shutdown are
    // refused.
    if (control != platform::Control::kStop)
      return Error::New(Sprintf("control %d is not supported here", static_cast<int>(control)));
    if (Error err = Systemctl({"stop", "--no-block", Unit()})) return err;
    // The state is read right after the stop job is queued, so it may still be running or stop
    // pending.
    auto now = Query();
    if (!now) return now.error();
    *status = *now;
    return {};
  }

  Result<Status> Query() override {
    // This bypasses Systemctl because is-active exits non-zero for a unit that is not active,
    // which Systemctl would turn into an error; the exit code is ignored and only the first output
    // line is read.
    auto run = RunProgram({"systemctl", "is-active", Unit()}, kSystemctlTimeout);
    if (!run) return run.error();
    std::string state = run->output.substr(0, run->output.find('\n'));
    Status s;
    if (state == "active" || state == "reloading") s.state = State::kRunning;
    else if (state == "activating") s.state = State::kStartPending;
    else if (state == "deactivating") s.state = State::kStopPending;
    else s.state = State::kStopped;
    return s;
  }

  Error Delete() override {
    Systemctl({"disable", Unit()});  // a unit that was never enabled is still removed
    std::error_code ec;
    // fs::remove returns false with no error code when the file is already gone, so a missing unit
    // file does not fail Delete.
    if (!fs::remove(fs::path(UnitDir()) / Unit(), ec) && ec) return Error::New(ec.message());
    return Systemctl({"daemon-reload"});
  }

 private:
  std::string Unit() const { return name_ + ".service"; }
  std::string name_;
};

class SystemdManager final : public ServiceManager {
 public:
  Result<std::unique_ptr<Service>> Open(const std::string& name) override {
    // Open only checks that the unit file exists in the unit folder; it runs no systemctl.
    fs::path unit = fs::path(UnitDir()) / (name + ".service");
    if (!fs::exists(unit))
      return Error::New("The specified service does not exist as an installed service.");
    return std::unique_ptr<Service>(std::make_unique<SystemdService>(name));
  }

  Result<std::unique_ptr<Service>> Create(const ServiceConfig& c) override {
    fs::path unit = fs::path(UnitDir()) / (c.name + ".service");
    std::string exec = UnitWord(c.exe_path);
    for (const auto& a : c.args) exec += " " + UnitWord(a);
    // display_name becomes the Description; description only goes into a comment line of the unit.
    std::string text = "[Unit]\nDescription=" + c.display_name + "\n# " + c.description +
                       "\n\n[Service]\nType=simple\nExecStart=" + exec +
                       "\nRestart=no\n"
                       // Each client connection holds a descriptor; systemd's default is 1,024.
                       "LimitNOFILE=65536\n"
                       "\n[Install]\nWantedBy=multi-user.target\n";
    {
      std::ofstream out(unit, std::ios::binary | std::ios::trunc);
      out << text;
      out.close();
      // Testing the stream after close catches a failed open, write or flush alike.
      if (!out) return Error::New(Sprintf("open %s: %s", unit.string(), std::strerror(errno)));
    }
    // daemon-reload comes first so systemd knows the new unit before enable; if either step fails
    // the unit file is removed so Open does not find a half-installed service.
    for (const auto& args : {std::vector<std::string>{"daemon-reload"},
                             std::vector<std::string>{"enable", c.name + ".service"}}) {
      if (Error err = Systemctl(args)) {
        std::error_code ec;
        fs::remove(unit, ec);
        return err;
      }
    }
    return std::unique_ptr<Service>(std::make_unique<SystemdService>(c.name));
  }
};

class Syslog final : public EventLog {
 public:
  explicit Syslog(std::string source) : source_(std::move(source)) {
    // LOG_PID adds the process id to every entry, and LOG_DAEMON sets the facility.
    openlog(source_.c_str(), LOG_PID, LOG_DAEMON);
  }
  ~Syslog() override { closelog(); }
  Error Write(EventType type, uint32_t, const std::string& text) override {
    // The event id is not passed on; kInformation maps to LOG_INFO.
    int priority = type == EventType::kError     ? LOG_ERR
                   : type == EventType::kWarning ? LOG_WARNING
                                                 : LOG_INFO;
    syslog(priority, "%s", text.c_str());
    return {};
  }

 private:
  std::string source_;  // openlog keeps the pointer
};

// syslog and the journal need no registered source.
class NoEventSources final : public EventSources {
 public:
  Error Install(const std::string&) override { return {}; }
  Error Remove(const std::string&) override { return {}; }
};

}  // namespace

void RealClock::Sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

ServicePlatform LinuxServicePlatform(const std::string& event_source, uint32_t event_id) {
  const char* invocation = std::getenv("INVOCATION_ID");
  // The answer is taken once here; is_interactive returns this cached value, and the signals are
  // held before anything else so every thread started later inherits the mask.
  const bool as_service = invocation && *invocation;
  if (as_service) HoldStopSignals();
  ServicePlatform p;
  p.connect = []() -> Result<std::unique_ptr<ServiceManager>> {
    return std::unique_ptr<ServiceManager>(std::make_unique<SystemdManager>());
  };
  p.event_log = std::make_unique<Syslog>(event_source);
  p.event_sources = std::make_unique<NoEventSources>();
  // The dispatcher writes through this platform's own event log, marked with event_id.
  p.dispatcher = NewSignalDispatcher(*p.event_log, event_id);
  p.is_interactive = [as_service]() -> Result<bool> { return !as_service; };
  return p;
}

}  // namespace platform
