/*
 * Builds the replies the web handlers return: each helper sets status, headers and body on a fresh
 * reply, and Header reads back the first header whose name matches exactly.
 */
#include "service/web/web_reply.h"

namespace verolin::web {

std::string WebReply::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return "";
}

WebReply PlainError(int status, const std::string& text) {
  WebReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
  // The body always ends in a line feed, giving "404 page not found\n".
  reply.body = text + "\n";
  return reply;
}

WebReply NotFoundText() { return PlainError(404, "404 page not found"); }

WebReply MovedPermanently(std::string location) {
  WebReply reply;
  reply.status = 301;
  reply.headers = {{"Location", std::move(location)}};
  return reply;
}

WebReply Content(std::string content_type, router::Body body) {
  WebReply reply;
  reply.headers = {{"Content-Type", std::move(content_type)}};
  reply.body = std::move(body);
  return reply;
}

}  // namespace verolin::web
