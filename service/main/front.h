#pragma once
// The HTTP front as the process builds it at start, right after the configuration is loaded:
// the router with its first middlewares, and the settings the routes copy. Changes of
// RouterBasePath, Cors and Port made later (REST settings calls, a reload of the file) therefore
// wait for a restart, and so does a new name of the computer; the body limit stays live.

#include <cstdint>
#include <memory>

#include "service/handler/routes.h"
#include "service/router/router.h"

namespace verolin::service {

struct Front {
  std::shared_ptr<router::Router> router;
  handler::RouteSettings routes;
};

// The live Server.UploadLimit, read on every call: the router's body limit and the server's.
int64_t LiveUploadLimit();

// Reads the configuration once. REQUIRES: config::Start (or Load) has run.
Front BuildFront();

}  // namespace verolin::service
