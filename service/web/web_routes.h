#pragma once
// Attaches the web interface and the API document viewer to the service's router. Every reply
// of theirs forbids framing ("X-Frame-Options: DENY", "Content-Security-Policy: frame-ancestors
// 'none'").

#include <string>

#include "common/error.h"
#include "service/router/router.h"
#include "service/web/file_tree.h"

namespace verolin::web {

// Serves tree with GET at path + "*" ("/" serves "/*"). A path other than "/" also redirects
// (301) from the path to the path with "/". A path holding "{", "}" or "*" is refused: the error
// is logged and returned, and nothing is routed. REQUIRES: tree outlives router.
Error FileServer(router::Router& router, std::string path, const FileTree& tree);

// GET "/doc/*": the API document viewer and the document.
void DocViewerRoutes(router::Router& router);

// Both, in the service's order: the document viewer, then the embedded interface at "/".
void LoadWebRoutes(router::Router& router);

}  // namespace verolin::web
