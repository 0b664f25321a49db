/*
 * Builds the JSON reply envelopes of the REST front, writes them to a ResponseWriter, and keeps
 * one process-wide last message. Each Response function fills a ResSuccess, ResSuccessWithData or
 * ResError. That struct's Line method starts from EnvelopeHead, and WriteLine sets the content
 * type and status before writing the line. Most envelope writers store their text through
 * SetLastMessage first; ResponseForbidden and ResponseWrite store none. The message is a
 * mutex-guarded string that TakeLastMessage reads and resets to "Success". A thread-local flag,
 * raised by LastMessageKept, turns SetLastMessage into a no-op on that thread.
 */
#include "service/router/envelope.h"

#include <mutex>
#include <utility>

#include "common/json_writer.h"
#include "common/log_text.h"
#include "common/utf8.h"
#include "logging/applog.h"

namespace verolin::router {
namespace {

std::mutex last_message_mu;
std::string last_message;  // guarded by last_message_mu
// Being per thread, a scope on one request's thread leaves envelopes written on every other thread
// storing as usual.
thread_local bool last_message_kept = false;  // a LastMessageKept lives on this thread

// Sets the JSON content type, writes the status, then the line unless it failed.
void WriteLine(ResponseWriter& w, int status, const Result<std::string>& line) {
  // The header must be set before WriteHeader: the recorder fixes the headers with the status, so
  // a later Set would not be sent. Set also drops any earlier Content-Type value.
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  // A failed Line still sends the status, with an empty body; a NaN payload gives 200 and no
  // bytes.
  if (line.ok()) w.Write(*line);
}

ResError ErrorEnvelope(int32_t code, const char* status_text, std::string_view text) {
  ResError e;
  e.Code = code;
  e.Message = status_text;
  // An empty text falls back to the status text, so ResponseNotFound(w, "") writes "error":"Not
  // Found".
  e.Error = text.empty() ? std::string(status_text) : std::string(text);
  return e;
}

void WriteError(ResponseWriter& w, int32_t code, const char* status_text, std::string_view text) {
  ResError e = ErrorEnvelope(code, status_text, text);
  // Stores the error member, the caller's text or its fallback, not the status text.
  SetLastMessage(e.Error);
  WriteLine(w, code, e.Line());
}

std::string SuccessMessage(std::string_view message) {
  return message.empty() ? std::string("Success") : std::string(message);
}

// The envelope's first three members, written as the JSON writer writes an object (the reply's
// hot path builds no JSON value for them).
std::string EnvelopeHead(bool status, int32_t code, std::string_view message) {
  std::string out;
  // The fixed text and any int32 code fit in 64 bytes. Escapes in the message can still grow the
  // string past the reservation.
  out.reserve(64 + message.size());
  // The object is left open: each Line appends its remaining members and "}\n".
  out += status ? "{\"status\":true,\"code\":" : "{\"status\":false,\"code\":";
  out += std::to_string(code);
  out += ",\"message\":";
  json::AppendQuoted(out, message);
  return out;
}

}  // namespace

Result<std::string> ResSuccess::Line() const { return EnvelopeHead(Status, Code, Message) + "}\n"; }

Result<std::string> ResSuccessWithData::Line() const {
  // Marshal fails on values JSON cannot hold, such as NaN. The error is returned so WriteLine
  // sends the status alone.
  Result<std::string> data = json::Marshal(Data);
  if (!data.ok()) return data.error();
  std::string out = EnvelopeHead(Status, Code, Message);
  out += ",\"data\":";
  out += *data;
  out += "}\n";
  return out;
}

Result<std::string> ResError::Line() const {
  std::string out = EnvelopeHead(Status, Code, Message);
  out += ",\"error\":";
  json::AppendQuoted(out, Error);
  out += "}\n";
  return out;
}

void ResponseWrite(ResponseWriter& w, int status, const nlohmann::ordered_json& value) {
  WriteLine(w, status, json::EncodeLine(value));
}

void ResponseSuccess(ResponseWriter& w, std::string_view message) {
  ResSuccess s;
  s.Message = SuccessMessage(message);
  // The message is stored before the reply is written.
  SetLastMessage(s.Message);
  WriteLine(w, 200, s.Line());
}

void ResponseSuccessWithData(ResponseWriter& w, std::string_view message, nlohmann::ordered_json payload) {
  ResSuccessWithData s;
  s.Message = SuccessMessage(message);
  s.Data = std::move(payload);
  SetLastMessage(s.Message);
  WriteLine(w, 200, s.Line());
}

void ResponseNotFound(ResponseWriter& w, std::string_view text) { WriteError(w, 404, "Not Found", text); }

void ResponseMethodNotAllowed(ResponseWriter& w, std::string_view text) {
  WriteError(w, 405, "Method Not Allowed", text);
}

void ResponseForbidden(ResponseWriter& w, std::string_view text) {
  // Bypasses WriteError so that the last message is not replaced.
  WriteLine(w, 403, ErrorEnvelope(403, "Forbidden", text).Line());
}

void ResponseBadRequest(ResponseWriter& w, std::string_view text) {
  logging::Error("{http-access} %v", LogText(text));
  WriteError(w, 400, "Bad Request", text);
}

void HandlerNotFound(ResponseWriter& w, Request& r) {
  // Each part is cut by ShortLiteral before it reaches the log and the reply.
  std::string text = "not found method " + ShortLiteral(r.method) + " at URI " + ShortLiteral(r.target);
  logging::Debug("{http-access} %s", LogText(text));
  ResponseNotFound(w, text);
}

void HandlerMethodNotAllowed(ResponseWriter& w, Request& r) {
  std::string text = "not allowed method " + ShortLiteral(r.method) + " at URI " + ShortLiteral(r.target);
  logging::Debug("{http-access} %s", LogText(text));
  ResponseMethodNotAllowed(w, text);
}

std::string TakeLastMessage() {
  std::lock_guard lock(last_message_mu);
  // Returns the old text and leaves "Success". The text is "" only until the first take or set.
  return std::exchange(last_message, "Success");
}

void SetLastMessage(std::string text) {
  // The flag is read before locking, so a kept scope never takes the mutex.
  if (last_message_kept) return;
  std::lock_guard lock(last_message_mu);
  last_message = std::move(text);
}

// Saves whether a scope was already active and raises the flag; the destructor restores the saved
// value. In an outer and inner pair, the inner one saves true, so its end leaves the flag raised
// until the outer one ends.
LastMessageKept::LastMessageKept() : outer_(std::exchange(last_message_kept, true)) {}

LastMessageKept::~LastMessageKept() { last_message_kept = outer_; }

}  // namespace verolin::router
