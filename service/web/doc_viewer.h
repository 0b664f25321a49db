#pragma once
// The API document viewer mounted at "/doc/".

#include <string_view>

#include "service/web/web_reply.h"

namespace verolin::web {

// Answers a GET for url_path (the whole path, starting with "/doc/"). The last segment names the
// file, the rest is its folder:
//   no file ("/doc/"): 301 to the folder + "index.html";
//   "doc.json": the service's document filled now, or 500 with the error when none is registered;
//   anything else: the viewer's own file of that name, 404 as plain text when it has none.
WebReply ServeDocViewer(std::string_view url_path);

}  // namespace verolin::web
