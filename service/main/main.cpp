// verolin: the driver service program. Started by the service manager (INVOCATION_ID set) it
// runs the service; started by a person it carries out one command on its own service.

#include <iostream>

#include "platform/service_manager/service_manager.h"
#include "printing/uniprint/module.h"
#include "protocol/v125/protocol.h"
#include "service/config/config.h"
#include "service/handler/cloud_client.h"
#include "service/main/app.h"
#include "service/main/commands.h"
#include "service/main/entry.h"
#include "service/router/middleware.h"
#include "service/web/api_doc.h"

namespace {

std::shared_ptr<verolin::router::Router> ProcessRouter() {
  using namespace verolin;
  config::Cfg cfg = config::Snapshot();
  router::RouterSettings settings;
  settings.cors = {cfg.Server.Cors.AllowedOrigin, cfg.Server.Cors.AllowedMethod,
                   cfg.Server.Cors.AllowedHeader};
  settings.upload_limit = [] { return config::Snapshot().Server.UploadLimit; };
  return router::NewRouter(settings);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace verolin;
  if (Error err = protocol::RegisterSchema()) {
    std::cerr << err.message() << "\n";
    return 1;
  }
  config::Start();
  auto router = ProcessRouter();
  web::RegisterServiceApiDoc();
  uniprint::UsePdfDeps({.data_folder = [] { return config::DefaultLogPath(); }});

  int code;
  {
    service::App app(router, handler::CloudClientFactory());
    platform::ServicePlatform platform = platform::LinuxServicePlatform(service::kServiceName);
    platform::RealClock clock;
    service::AppRunner runner(app, *platform.event_log);
    code = service::Main(argc, argv, platform, clock, runner, std::cerr);
    app.Stop();
  }
  return code;
}
