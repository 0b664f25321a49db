#include "service/handler/routes.h"

#include "service/handler/handlers.h"
#include "service/router/envelope.h"
#include "service/router/middleware.h"
#include "service/web/doc_viewer.h"
#include "service/web/file_server.h"
#include "service/web/ui_files.h"

namespace verolin::handler {
namespace {

void Write(router::ResponseWriter& w, const web::WebReply& reply) {
  for (const auto& [name, value] : reply.headers) w.Header().Set(name, value);
  w.WriteHeader(reply.status);
  w.Write(reply.body);
}

// The target's path as the client sent it, still percent-encoded.
std::string RawPath(const router::Request& r) { return r.target.substr(0, r.target.find('?')); }

}  // namespace

void LoadRoutes(router::Router& root, const std::string& base_path, const ClientFactory& factory) {
  root.Use(router::Logger());
  root.NotFound(router::HandlerNotFound);
  root.MethodNotAllowed(router::HandlerMethodNotAllowed);
  root.Get("/doc/*", [](router::ResponseWriter& w, router::Request& r) {
    Write(w, web::ServeDocViewer(r.path));
  });
  root.Get("/*", [](router::ResponseWriter& w, router::Request& r) {
    Write(w, web::ServeStatic(web::UiTree(), RawPath(r), r.raw_query));
  });
  auto handlers = std::make_shared<Handlers>();
  root.Mount(base_path, RestRouter(handlers));
  handlers->Init(factory);
}

}  // namespace verolin::handler
