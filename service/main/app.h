#pragma once
// The service's application: the logger, the routes with the cloud client and the HTTP server,
// started once by the runner on the first tick and stopped when the service stops.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "service/handler/client.h"
#include "service/main/app_runner.h"
#include "service/main/front.h"
#include "service/server/server.h"

namespace verolin::service {

class App final : public Application {
 public:
  // `front` is the process router built at start; `factory` makes the cloud client.
  App(Front front, handler::ClientFactory factory) : front_(std::move(front)), factory_(std::move(factory)) {}
  ~App() override { Stop(); }
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The log file <data folder>/<Name>.log with the Log settings.
  void SetupLogger() override;
  void LoadRoutes() override;
  void StartServer(std::function<void(Error)> on_end) override;
  std::string Port() override;
  // Ends the listener and its task, the configuration watcher, and flushes the log. Safe to
  // call more than once.
  void Stop() override;

 private:
  Front front_;
  handler::ClientFactory factory_;
  std::shared_ptr<handler::Client> client_;  // made by LoadRoutes
  std::unique_ptr<server::Server> server_;
  std::thread server_task_;
};

}  // namespace verolin::service
