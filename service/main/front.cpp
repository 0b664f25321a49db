#include "service/main/front.h"

#include "service/config/config.h"
#include "service/router/middleware.h"

namespace verolin::service {

int64_t LiveUploadLimit() {
  int64_t limit = 0;
  config::Read([&limit](const config::Cfg& live) { limit = live.Server.UploadLimit; });
  return limit;
}

Front BuildFront() {
  const config::Cfg cfg = config::Snapshot();
  const auto& cors = cfg.Server.Cors;
  router::RouterSettings settings;
  settings.cors = {cors.AllowedOrigin, cors.AllowedMethod, cors.AllowedHeader};
  settings.upload_limit = LiveUploadLimit;
  // The computer's names are looked up when the routes are loaded (App::LoadRoutes): a command
  // run that never serves does not wait on the resolver.
  handler::RouteSettings routes{cfg.Server.RouterBasePath, {cors.AllowedOrigin, {}, cfg.Server.Port}};
  return {router::NewRouter(std::move(settings)), std::move(routes)};
}

}  // namespace verolin::service
