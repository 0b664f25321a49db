// verolin: the driver service program. Started by the service manager (INVOCATION_ID set) it
// runs the service; started by a person it carries out one command on its own service.

#include <iostream>

#include "platform/service_manager/service_manager.h"
#include "printing/uniprint/module.h"
#include "protocol/v125/protocol.h"
#include "service/config/config.h"
#include "service/handler/cloud_client.h"
#include "service/main/allocator.h"
#include "service/main/app.h"
#include "service/main/commands.h"
#include "service/main/entry.h"
#include "service/main/front.h"
#include "service/tolvena/https.h"
#include "service/web/api_doc.h"

int main(int argc, char** argv) {
  using namespace verolin;
  // First, before any thread starts: in service mode SIGTERM and SIGINT are held from here on,
  // so that a stop at any moment after start is the clean one.
  platform::ServicePlatform platform =
      platform::LinuxServicePlatform(service::kServiceName, service::kEventId);
  service::BoundAllocatorRetention();
  tolvena::KeepTlsStateUntilExit();
  if (Error err = protocol::RegisterSchema()) {
    std::cerr << err.message() << "\n";
    return 1;
  }
  config::Start();
  service::Front front = service::BuildFront();
  web::RegisterServiceApiDoc();
  uniprint::UsePdfDeps({.data_folder = [] { return config::DefaultLogPath(); }});

  int code;
  {
    service::App app(std::move(front), handler::CloudClientFactory(), std::string(config::BuildTime));
    platform::RealClock clock;
    service::AppRunner runner(app, *platform.event_log);
    code = service::Main(argc, argv, platform, clock, runner, std::cerr);
    app.Stop();
  }
  return code;
}
