#include "service/main/front.h"

#include "service/config/config.h"
#include "service/router/middleware.h"

namespace verolin::service {

Front BuildFront() {
  const config::Cfg cfg = config::Snapshot();
  const auto& cors = cfg.Server.Cors;
  router::RouterSettings settings;
  settings.cors = {cors.AllowedOrigin, cors.AllowedMethod, cors.AllowedHeader};
  settings.upload_limit = [] { return config::Snapshot().Server.UploadLimit; };
  handler::RouteSettings routes{cfg.Server.RouterBasePath,
                                {cors.AllowedOrigin, router::ServedNames(router::ThisComputerNames()), cfg.Server.Port}};
  return {router::NewRouter(std::move(settings)), std::move(routes)};
}

}  // namespace verolin::service
