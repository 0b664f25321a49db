#pragma once
// Static file serving over an embedded tree.

#include <string>
#include <string_view>

#include "service/web/file_tree.h"
#include "service/web/web_reply.h"

namespace verolin::web {

// A path or name as it may stand in a Location header or a link: every byte but the unreserved
// characters and "/" percent-escaped, so no line break, blank or quote gets through.
std::string UrlEscape(std::string_view text);

// Content type of a file of the web interface, by its extension.
std::string_view ContentTypeOf(std::string_view path);

// Answers a GET for url_path (starting with "/", percent-decoded; the mount prefix removed)
// from tree. query is the request's query text without "?" (kept on redirects); mount is the
// removed prefix ("" for the root, else like "/static"), put back in front of redirect locations.
//   "/" and any folder with an index.html: that page;
//   ".../index.html": 301 to its folder;
//   a folder without a trailing "/": 301 to the folder with it; a file with one: 301 without it;
//   a folder without an index page: an HTML listing of its entries;
//   anything else missing: 404 "404 page not found" as plain text.
WebReply ServeStatic(const FileTree& tree, std::string_view url_path, std::string_view query,
                     std::string_view mount = "");

}  // namespace verolin::web
