#pragma once
// Reading REST request bodies, the two ways the handlers use.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json_decode.h"
#include "logging/applog.h"
#include "service/router/http.h"

namespace verolin::handler {

// At most this much of a body's masked text goes into the debug log: with the line's time,
// caller and tag it stays within the facade's line limit, so the line is cut once, here.
inline constexpr size_t kBodyLogLimit = logging::kLineLimit - 1024;

// The body line of the debug log, made while the body is parsed (the body itself is not kept):
// the JSON with the value of every member named password or pincode (any letter case, any depth)
// replaced by a mask, cut after kBodyLogLimit bytes and then followed by the body's length
// (" (9437184 bytes)"); a body that is not one JSON value only by its length, as it may hold
// anything.
class BodyLog {
 public:
  explicit BodyLog(json::ReadFn body);
  ~BodyLog();
  BodyLog(const BodyLog&) = delete;
  BodyLog& operator=(const BodyLog&) = delete;

  // Parses the whole body (json::ParseAll) into `sink` as well; its error.
  Error Parse(json::ValueSink& sink);
  // The text of the line; nothing when the body could not be read.
  std::optional<std::string> Line() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// BodyLog's line for a body held in memory ("" when none).
std::string BodyForLog(std::string_view body);

// Buffered way: the whole body must be exactly one JSON value; it is decoded into a fresh record
// while it is read, and logged ("{DRV} body data: %s", see BodyLog). A failed read (a body over
// the limit) wins over a syntax error, as if the body had been read whole first.
template <typename T>
Error DecodeBuffered(const router::Request& r, const json::Decoder<T>& decoder, T& out) {
  if (!logging::Enabled(logging::Level::kDebug)) return json::UnmarshalAll(r.body, decoder, out);
  BodyLog log(r.body);
  Error err = json::DecodeParsed([&log](json::ValueSink& sink) { return log.Parse(sink); }, decoder, out);
  if (std::optional<std::string> line = log.Line()) logging::Debug("{DRV} body data: %s", *line);
  return err;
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
