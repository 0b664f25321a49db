#include "service/web/web_routes.h"

#include "logging/applog.h"
#include "service/web/doc_viewer.h"
#include "service/web/file_server.h"
#include "service/web/ui_files.h"

namespace verolin::web {

namespace {

void Send(router::ResponseWriter& w, const WebReply& reply) {
  // No page of any site may put the interface or the document in a frame, where one click
  // unseen could close the shift.
  w.Header().Set("X-Frame-Options", "DENY");
  w.Header().Set("Content-Security-Policy", "frame-ancestors 'none'");
  for (const auto& [name, value] : reply.headers) w.Header().Set(name, value);
  w.WriteHeader(reply.status);
  if (reply.body.lasting()) {
    w.WriteLasting(reply.body.view());
  } else {
    w.Write(reply.body.view());
  }
}

}  // namespace

Error FileServer(router::Router& router, std::string path, const FileTree& tree) {
  if (path.find_first_of("{}*") != std::string::npos) {
    logging::Error("FileServer does not permit any URL parameters.");
    return Error::New("FileServer does not permit any URL parameters.");
  }
  if (path != "/" && !path.ends_with('/')) {
    router.Get(path, [path](router::ResponseWriter& w, router::Request& r) {
      Send(w, MovedPermanently(r.raw_query.empty() ? path + "/" : path + "/?" + r.raw_query));
    });
    path += "/";
  }
  router.Get(path + "*", [&tree](router::ResponseWriter& w, router::Request& r) {
    // The mount prefix is the matched pattern without its "/*" ("" for the root).
    std::string_view prefix = r.route_pattern;
    if (prefix.ends_with("/*")) prefix.remove_suffix(2);
    if (!std::string_view(r.path).starts_with(prefix)) return Send(w, NotFoundText());
    Send(w, ServeStatic(tree, std::string_view(r.path).substr(prefix.size()), r.raw_query, prefix));
  });
  return Error();
}

void DocViewerRoutes(router::Router& router) {
  router.Get("/doc/*", [](router::ResponseWriter& w, router::Request& r) { Send(w, ServeDocViewer(r.path)); });
}

void LoadWebRoutes(router::Router& router) {
  DocViewerRoutes(router);
  // The root path holds no parameters, so this cannot fail.
  (void)FileServer(router, "/", UiTree());
}

}  // namespace verolin::web
