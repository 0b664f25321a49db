/*
 * Runs the logger, routes and server start steps once, in that order, then writes any recorded
 * server failure and the port to the event log.
 */
#include "service/main/app_runner.h"

#include "logging/applog.h"
#include "service/main/commands.h"

namespace verolin::service {

void AppRunner::runApp() {
  if (!first_run_) return;
  first_run_ = false;
  app_.SetupLogger();
  app_.LoadRoutes();
  app_.StartServer([this](Error err) {
    {
      std::lock_guard lock(failure_mu_);
      failure_ = err;
    }
    logging::Info(".");
  });
  {
    std::lock_guard lock(failure_mu_);
    // Only a failure the server task stored before this check is written here.
    if (failure_)
      log_.Write(platform::EventType::kError, kEventId, "error start " + failure_.message());
  }
  log_.Write(platform::EventType::kInformation, kEventId, "App runing on " + app_.Port());
}

}  // namespace verolin::service
