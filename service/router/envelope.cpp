#include "service/router/envelope.h"

#include <mutex>

#include "common/json_writer.h"
#include "common/log_text.h"
#include "logging/applog.h"

namespace verolin::router {
namespace {

std::mutex last_message_mu;
std::string last_message;  // guarded by last_message_mu

ResError ErrorEnvelope(int32_t code, const char* status_text, std::string_view text) {
  ResError e;
  e.Code = code;
  e.Message = status_text;
  e.Error = text.empty() ? std::string(status_text) : std::string(text);
  return e;
}

void WriteError(ResponseWriter& w, int32_t code, const char* status_text, std::string_view text) {
  ResError e = ErrorEnvelope(code, status_text, text);
  SetLastMessage(e.Error);
  ResponseWrite(w, code, e.ToJson());
}

std::string SuccessMessage(std::string_view message) {
  return message.empty() ? std::string("Success") : std::string(message);
}

}  // namespace

nlohmann::ordered_json ResSuccess::ToJson() const {
  nlohmann::ordered_json j;
  j["status"] = Status;
  j["code"] = Code;
  j["message"] = Message;
  return j;
}

nlohmann::ordered_json ResSuccessWithData::ToJson() const {
  nlohmann::ordered_json j;
  j["status"] = Status;
  j["code"] = Code;
  j["message"] = Message;
  j["data"] = Data;
  return j;
}

nlohmann::ordered_json ResError::ToJson() const {
  nlohmann::ordered_json j;
  j["status"] = Status;
  j["code"] = Code;
  j["message"] = Message;
  j["error"] = Error;
  return j;
}

void ResponseWrite(ResponseWriter& w, int status, const nlohmann::ordered_json& value) {
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  if (auto line = json::EncodeLine(value); line.ok()) w.Write(*line);
}

void ResponseSuccess(ResponseWriter& w, std::string_view message) {
  ResSuccess s;
  s.Message = SuccessMessage(message);
  SetLastMessage(s.Message);
  ResponseWrite(w, 200, s.ToJson());
}

void ResponseSuccessWithData(ResponseWriter& w, std::string_view message, nlohmann::ordered_json payload) {
  ResSuccessWithData s;
  s.Message = SuccessMessage(message);
  s.Data = std::move(payload);
  SetLastMessage(s.Message);
  ResponseWrite(w, 200, s.ToJson());
}

void ResponseNotFound(ResponseWriter& w, std::string_view text) { WriteError(w, 404, "Not Found", text); }

void ResponseMethodNotAllowed(ResponseWriter& w, std::string_view text) {
  WriteError(w, 405, "Method Not Allowed", text);
}

void ResponseForbidden(ResponseWriter& w, std::string_view text) {
  ResponseWrite(w, 403, ErrorEnvelope(403, "Forbidden", text).ToJson());
}

void ResponseBadRequest(ResponseWriter& w, std::string_view text) {
  logging::Error("{http-access} %v", LogText(text));
  WriteError(w, 400, "Bad Request", text);
}

void HandlerNotFound(ResponseWriter& w, Request& r) {
  std::string text = "not found method " + r.method + " at URI " + r.target;
  logging::Debug("{http-access} %s", LogText(text));
  ResponseNotFound(w, text);
}

void HandlerMethodNotAllowed(ResponseWriter& w, Request& r) {
  std::string text = "not allowed method " + r.method + " at URI " + r.target;
  logging::Debug("{http-access} %s", LogText(text));
  ResponseMethodNotAllowed(w, text);
}

std::string TakeLastMessage() {
  std::lock_guard lock(last_message_mu);
  return std::exchange(last_message, "Success");
}

void SetLastMessage(std::string text) {
  std::lock_guard lock(last_message_mu);
  last_message = std::move(text);
}

}  // namespace verolin::router
