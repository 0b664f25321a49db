#include "service/main/front.h"

#include "service/config/config.h"
#include "service/router/middleware.h"

namespace verolin::service {

Front BuildFront() {
  const config::Cfg cfg = config::Snapshot();
  const auto& cors = cfg.Server.Cors;
  const router::ServedNames served(router::ThisComputerNames());
  router::RouterSettings settings;
  settings.served = served;
  settings.cors = {cors.AllowedOrigin, cors.AllowedMethod, cors.AllowedHeader};
  settings.upload_limit = [] { return config::Snapshot().Server.UploadLimit; };
  handler::RouteSettings routes{cfg.Server.RouterBasePath, {cors.AllowedOrigin, served, cfg.Server.Port}};
  return {router::NewRouter(std::move(settings)), std::move(routes)};
}

}  // namespace verolin::service
