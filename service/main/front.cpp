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
  return {router::NewRouter(std::move(settings)), {cfg.Server.RouterBasePath, cors.AllowedOrigin}};
}

}  // namespace verolin::service
