#pragma once
// A reply of the web interface or the document viewer, independent of the HTTP library.

#include <string>
#include <utility>
#include <vector>

#include "service/router/body.h"

namespace verolin::web {

struct WebReply {
  int status = 200;
  // Header lines in the order they are to be sent ("Content-Type", "Location", ...).
  std::vector<std::pair<std::string, std::string>> headers;
  router::Body body;

  // The value of header name (exact spelling), or "" when absent.
  std::string Header(const std::string& name) const;
};

// 404 with the plain text "404 page not found".
WebReply NotFoundText();
// 301 to location (used as given: a path, possibly with a query).
WebReply MovedPermanently(std::string location);
// status with a plain-text body: the text and a line feed.
WebReply PlainError(int status, const std::string& text);
// 200 with content type and body.
WebReply Content(std::string content_type, router::Body body);

}  // namespace verolin::web
