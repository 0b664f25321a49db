#pragma once
// Starts the application once, on the service's first tick: logger, routes with the cloud
// client, then the HTTP server on a task of its own.

#include <functional>
#include <mutex>
#include <string>

#include "common/error.h"
#include "platform/service_manager/service_manager.h"

namespace verolin::service {

// The application's pieces as the runner starts them.
class Application {
 public:
  virtual ~Application() = default;
  virtual void SetupLogger() = 0;
  virtual void LoadRoutes() = 0;
  // Starts the server task; `on_end` runs on that task with Start's error when it returns.
  virtual void StartServer(std::function<void(Error)> on_end) = 0;
  virtual std::string Port() = 0;
  // Ends the listener, the watcher and flushes the log (at stop).
  virtual void Stop() = 0;
};

class AppRunner {
 public:
  AppRunner(Application& app, platform::EventLog& log) : app_(app), log_(log) {}
  AppRunner(const AppRunner&) = delete;
  AppRunner& operator=(const AppRunner&) = delete;

  // Does its work on the first call only. Called from the control loop's thread.
  void runApp();
  // Ends the application, started or not: what is being answered is finished first. Called from
  // the control loop's thread at stop.
  void stopApp() { app_.Stop(); }
  bool started() const { return !first_run_; }

 private:
  Application& app_;
  platform::EventLog& log_;
  bool first_run_ = true;
  std::mutex failure_mu_;
  Error failure_;
};

}  // namespace verolin::service
