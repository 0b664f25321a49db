#pragma once
// The service manager and event log as the service program uses them. One interface, a Linux
// implementation (systemd units, syslog) and a fake with scripted outcomes for tests.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "platform/service_manager/control.h"

namespace platform {

struct ServiceConfig {
  std::string name;
  std::string display_name;
  std::string description;
  std::string exe_path;
  std::vector<std::string> args;  // appended to exe_path on the service's command line
};

class Service {
 public:
  virtual ~Service() = default;
  virtual verolin::Error Start(const std::vector<std::string>& args) = 0;
  // Sends a control code; fills the state the manager reports afterwards.
  virtual verolin::Error Control(Control control, Status* status) = 0;
  virtual verolin::Result<Status> Query() = 0;
  virtual verolin::Error Delete() = 0;
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  virtual verolin::Result<std::unique_ptr<Service>> Open(const std::string& name) = 0;
  virtual verolin::Result<std::unique_ptr<Service>> Create(const ServiceConfig& config) = 0;
};

enum class EventType { kError, kWarning, kInformation };

class EventLog {
 public:
  virtual ~EventLog() = default;
  virtual verolin::Error Write(EventType type, uint32_t event_id, const std::string& text) = 0;
};

// The event-log source registration.
class EventSources {
 public:
  virtual ~EventSources() = default;
  virtual verolin::Error Install(const std::string& name) = 0;
  virtual verolin::Error Remove(const std::string& name) = 0;
};

// A service's control loop, run by the dispatcher on a thread of its own.
class ServiceHandler {
 public:
  virtual ~ServiceHandler() = default;
  // Returns (service-specific exit flag, exit code).
  virtual std::pair<bool, uint32_t> Execute(const std::vector<std::string>& args,
                                            RequestChannel& requests, StatusSink& status) = 0;
};

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // Runs the handler until it returns; control requests come from the manager.
  virtual verolin::Error Run(const std::string& name, ServiceHandler& handler) = 0;
};

// The platform: everything the service program needs from the service manager.
struct ServicePlatform {
  std::function<verolin::Result<std::unique_ptr<ServiceManager>>()> connect;
  std::unique_ptr<EventLog> event_log;
  std::unique_ptr<EventSources> event_sources;
  std::unique_ptr<Dispatcher> dispatcher;
  // True when the process was started by a person rather than by the service manager.
  std::function<verolin::Result<bool>()> is_interactive;
};

// The Linux implementation: systemd units in the unit folder (VEROLIN_UNIT_DIR, else
// /etc/systemd/system), systemctl run without a shell, syslog for events. A process runs as a
// service when INVOCATION_ID is set; SIGTERM and SIGINT then arrive as stop, and from this call
// on they are held blocked (stop_signals.h): make the platform before any thread starts.
// `event_id` marks the entries the platform writes itself.
ServicePlatform LinuxServicePlatform(const std::string& event_source, uint32_t event_id);

}  // namespace platform
