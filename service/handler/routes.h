#pragma once
// Attaches every route of the service to the process router, once at start.

#include <memory>
#include <string>

#include "service/handler/client.h"
#include "service/handler/cross_site.h"
#include "service/router/router.h"

namespace verolin::handler {

// What the routes take from the configuration once, when the router is built at process start;
// later changes of these settings wait for a restart.
struct RouteSettings {
  std::string base_path = "/api/v1";  // Server.RouterBasePath
  SiteSettings site;                  // what tells the service's own pages from other sites
};

// In this order: the access log, the Host check (the names of `settings.site`), the last message
// kept from pages of other sites (KeepLastMessageFromOtherPages), the JSON not-found and
// not-allowed replies, the API document viewer at "/doc/*", the web interface at
// "/", the REST routes at the base path, then Init with `factory`. Returns the client made, whose
// Stop the service calls when it stops.
// REQUIRES: called once, before the router serves.
std::shared_ptr<Client> LoadRoutes(router::Router& root, const RouteSettings& settings, const ClientFactory& factory);

}  // namespace verolin::handler
