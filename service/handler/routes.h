#pragma once
// Attaches every route of the service to the process router, once at start.

#include <string>

#include "service/handler/client.h"
#include "service/router/router.h"

namespace verolin::handler {

// In this order: the access log, the JSON not-found and not-allowed replies, the API document
// viewer at "/doc/*", the web interface at "/", the REST routes at `base_path` (the configured
// RouterBasePath), then Init with `factory`.
// REQUIRES: called once, before the router serves.
void LoadRoutes(router::Router& root, const std::string& base_path, const ClientFactory& factory);

}  // namespace verolin::handler
