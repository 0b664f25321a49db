#include "service/main/app.h"

#include "common/log_text.h"
#include "logging/applog.h"
#include "service/config/config.h"
#include "service/handler/routes.h"
#include "service/main/open_files.h"
#include "service/router/middleware.h"
#include "service/router/served_names.h"

namespace verolin::service {

void App::SetupLogger() {
  config::Cfg cfg = config::Snapshot();
  logging::LogConfig log = logging::NewConfig();
  log.filename = config::JoinPath(config::DefaultLogPath(), cfg.Name + ".log");
  log.max_size_mb = cfg.Log.Size;
  log.max_backups = cfg.Log.Backups;
  log.max_age_days = cfg.Log.Age;
  log.compress = cfg.Log.Compress;
  log.local_time = true;
  log.level = cfg.Log.Level;
  log.console = cfg.Log.Console;
  logging::NewLoggerWithConfig(log);
}

void App::LoadRoutes() {
  front_.routes.site.served = router::ServedNames(router::ThisComputerNames(), router::ThisComputerAddresses());
  client_ = handler::LoadRoutes(*front_.router, front_.routes, factory_);
}

void App::StartServer(std::function<void(Error)> on_end) {
  Result<OpenFilesLimit> limit = RaiseOpenFilesLimit();
  if (!limit.ok()) {
    logging::Warn("{server} cannot raise the limit of open files: %v", LogText(limit.error().message()));
  } else if (limit->after != limit->before) {
    logging::Info("{server} limit of open files raised from %d to %d", limit->before, limit->after);
  }
  server::Options options;
  options.settings = [] {
    auto cfg = config::Snapshot();
    return server::ListenSettings{cfg.Server.Ip, cfg.Server.Port};
  };
  options.name = config::Snapshot().Name;
  options.version = std::string(config::Version);
  options.build_time = build_stamp_;
  options.body_limit = [] { return router::BodyLimit(LiveUploadLimit()); };
  auto router = front_.router;
  options.answers_at_once = [router](std::string_view method, std::string_view path) {
    return router->NeverWaits(method, path);
  };
  server_ = server::NewServer(
      [router](router::ResponseWriter& w, router::Request& r) { router->ServeHTTP(w, r); },
      std::move(options));
  server_task_ = std::thread([this, on_end = std::move(on_end)] { on_end(server_->Start()); });
}

std::string App::Port() { return config::Snapshot().Server.Port; }

void App::Stop() {
  // The server first starts nothing more (what waits for a thread is answered 503), then a call
  // waiting for the busy register is answered at once, nothing registered, and only then does the
  // server wait for the call under way: stopped first, the client would free the workers for the
  // queued requests.
  if (server_) server_->BeginStop();
  if (client_) client_->Stop();
  if (server_) server_->Stop();
  if (server_task_.joinable()) server_task_.join();
  server_.reset();
  config::Stop();
  logging::Shutdown();
}

}  // namespace verolin::service
