#pragma once
// Reading REST request bodies, the two ways the handlers use.

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json_decode.h"
#include "logging/applog.h"
#include "service/router/http.h"

namespace verolin::handler {

// The body as the debug log shows it: the JSON with the value of every member named password or
// pincode (any letter case, any depth) replaced by a mask; a body that is not one JSON value only
// by its length, as it may hold anything.
std::string BodyForLog(std::string_view body);

// Buffered way: reads the whole body, logs it ("{DRV} body data: %s") and decodes it as exactly
// one JSON value into a fresh record.
template <typename T>
Error DecodeBuffered(const router::Request& r, const json::Decoder<T>& decoder, T& out) {
  Result<std::string> body = r.ReadBody();
  if (!body.ok()) return body.error();
  // Masking parses the body again: only worth it when the line is written.
  if (logging::Enabled(logging::Level::kDebug)) logging::Debug("{DRV} body data: %s", BodyForLog(*body));
  return json::Unmarshal(*body, decoder, out);
}

// Streamed way: decodes the first JSON value of the body and ignores what follows; logs nothing.
template <typename T>
Error DecodeStreamed(const router::Request& r, const json::Decoder<T>& decoder, T& out) {
  return json::DecodeFirst(r.body, decoder, out);
}

// True when a Content-Type value names application/json (parameters such as charset allowed).
bool IsJsonContentType(std::string_view value);

// Answers every POST whose Content-Type is not application/json with the 400 envelope, so that a
// web page cannot send the service a cross-site "simple" request.
router::Middleware RequireJsonPost();

}  // namespace verolin::handler
