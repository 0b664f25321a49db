/*
 * Serves the document viewer by splitting the request path at its last slash. An empty name
 * redirects to the folder's index page, doc.json is filled from the registered document on each
 * request, and any other name is looked up among the viewer's embedded files and sent as a view of
 * their bytes.
 */
#include "service/web/doc_viewer.h"

#include <string>

#include "service/web/api_doc.h"
#include "service/web/embedded.h"
#include "service/web/file_server.h"
#include "service/web/file_tree.h"

namespace verolin::web {

namespace {

// The viewer's own types where they differ from the interface's file server.
std::string DocContentType(std::string_view name) {
  if (name.ends_with(".js")) return "application/javascript";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".png")) return "image/png";
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".json")) return "application/json; charset=utf-8";
  return std::string(ContentTypeOf(name));
}

}  // namespace

WebReply ServeDocViewer(std::string_view url_path) {
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so folder is empty and name is the
  // whole path.
  const size_t slash = url_path.rfind('/');
  const std::string_view folder = url_path.substr(0, slash + 1);
  const std::string_view name = url_path.substr(slash + 1);

  if (name.empty()) return MovedPermanently(UrlEscape(std::string(folder) + "index.html"));
  if (name == "doc.json") {
    Result<std::string> doc = ReadDoc(kApiDocInstance);
    if (!doc.ok()) return PlainError(500, doc.error().message());
    return Content(DocContentType(name), std::move(doc).value());
  }
  // Built on the first file request and kept for every later one.
  static const FileTree kViewer(DocViewerFiles());
  auto file = kViewer.File(name);
  if (!file) return NotFoundText();
  return Content(DocContentType(name), router::Body::Lasting(*file));
}

}  // namespace verolin::web
