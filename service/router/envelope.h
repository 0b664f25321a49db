#pragma once
// The JSON reply envelope of every REST reply and the process-wide last message.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "service/router/http.h"

namespace verolin::router {

struct ResSuccess {
  bool Status = true;
  int32_t Code = 200;
  std::string Message;
  Result<std::string> Line() const;  // {"status","code","message"} and a line feed
};

struct ResSuccessWithData {
  bool Status = true;
  int32_t Code = 200;
  std::string Message;
  nlohmann::ordered_json Data;  // null when there is no payload
  // {"status","code","message","data"} and a line feed; fails when Data is no JSON text.
  Result<std::string> Line() const;
};

struct ResError {
  bool Status = false;
  int32_t Code = 400;
  std::string Message;
  std::string Error;
  Result<std::string> Line() const;  // {"status","code","message","error"} and a line feed
};

// Sets "Content-Type: application/json", writes the status, then the value as one JSON line
// (HTML characters escaped) and a line feed. A value JSON cannot hold leaves the body empty.
void ResponseWrite(ResponseWriter& w, int status, const nlohmann::ordered_json& value);

// 200 with "message" = message, or "Success" when empty; stores that message as LastMessage.
void ResponseSuccess(ResponseWriter& w, std::string_view message);
// As ResponseSuccess, with "data" = payload.
void ResponseSuccessWithData(ResponseWriter& w, std::string_view message, nlohmann::ordered_json payload);
// 404 "Not Found"; "error" is the text or "Not Found"; stores it as LastMessage.
void ResponseNotFound(ResponseWriter& w, std::string_view text);
// 405 "Method Not Allowed"; "error" is the text or "Method Not Allowed"; stores it as LastMessage.
void ResponseMethodNotAllowed(ResponseWriter& w, std::string_view text);
// 403 "Forbidden" with the text as "error". Leaves LastMessage as it is: a refused caller must not
// change what the add-ins read back.
void ResponseForbidden(ResponseWriter& w, std::string_view text);
// 400 "Bad Request"; logs "{http-access} <text>" at error level; "error" is the text or
// "Bad Request"; stores it as LastMessage.
void ResponseBadRequest(ResponseWriter& w, std::string_view text);

// Not-found and not-allowed handlers of the REST front: JSON replies naming the method and the
// request target as sent ("not found method GET at URI /api/v1/nothing?x=1"), each cut to its
// first 64 characters and "…" (ShortLiteral).
void HandlerNotFound(ResponseWriter& w, Request& r);
void HandlerMethodNotAllowed(ResponseWriter& w, Request& r);

// The last message: "" at start; every envelope above replaces it. Safe across threads.
// Returns the text and leaves "Success" in its place.
std::string TakeLastMessage();
void SetLastMessage(std::string text);

// While one lives on a thread, the envelopes written on that thread leave the last message as it
// is: the request being answered must not change what the add-ins read back. Scopes nest.
class LastMessageKept {
 public:
  LastMessageKept();
  ~LastMessageKept();
  LastMessageKept(const LastMessageKept&) = delete;
  LastMessageKept& operator=(const LastMessageKept&) = delete;

 private:
  bool outer_;  // whether a scope around this one already kept it
};

}  // namespace verolin::router
