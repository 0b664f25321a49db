/*
 * Installs the access log, Host check and cross-site middleware, the JSON fallback replies and the
 * web routes on the root router. It then mounts the REST routes on a shared handler set,
 * initialises that set through the factory and returns its client.
 */
#include "service/handler/routes.h"

#include "service/handler/handlers.h"
#include "service/router/envelope.h"
#include "service/router/middleware.h"
#include "service/web/web_routes.h"

namespace verolin::handler {

std::shared_ptr<Client> LoadRoutes(router::Router& root, const RouteSettings& settings, const ClientFactory& factory) {
  root.Use(router::Logger());
  root.Use(router::routerHost(settings.site.served));
  root.Use(KeepLastMessageFromOtherPages(settings.site));
  root.NotFound(router::HandlerNotFound);
  root.MethodNotAllowed(router::HandlerMethodNotAllowed);
  web::LoadWebRoutes(root);
  auto handlers = std::make_shared<Handlers>();
  // RestRouter receives the same shared handler set that Init fills in on the next line.
  root.Mount(settings.base_path, RestRouter(handlers, settings.site));
  handlers->Init(factory);
  return handlers->client();
}

}  // namespace verolin::handler
