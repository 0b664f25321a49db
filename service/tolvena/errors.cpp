// The cloud's status codes and error codes as the texts that reach the REST caller.

#include <map>

#include "common/gofmt.h"
#include "common/log_text.h"
#include "logging/applog.h"
#include "service/tolvena/ticket_ad.h"
#include "service/tolvena/tolvena.h"

namespace verolin::tolvena {
namespace {

// Go's %v of a byte slice: the byte values in brackets.
std::string BytesText(std::string_view body) {
  // Each byte prints as its unsigned value, separated by spaces, so "ab\xff" gives "[97 98 255]".
  // The cast keeps bytes above 127 from printing as negative numbers.
  std::string out = "[";
  for (size_t i = 0; i < body.size(); ++i) {
    if (i) out += ' ';
    out += std::to_string(static_cast<unsigned char>(body[i]));
  }
  return out + "]";
}

// Hides each occurrence of `secret` before the body is logged. An empty secret is returned
// untouched, since find would match it at every position.
std::string Masked(std::string_view body, std::string_view secret) {
  std::string out(body);
  if (secret.empty()) return out;
  // The next search starts just past the six-character mask, so a secret made of asterisks is not
  // found again inside it. For example, body "k=abc;abc" with secret "abc" gives
  // "k=******;******".
  for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 6)) {
    out.replace(at, secret.size(), "******");
  }
  return out;
}

// meta's member `key`, or null when meta is no object or lacks it.
const Json& MetaMember(const Json& meta, const char* key) {
  // A function-local static, so the reference returned for a missing member stays valid after the
  // call.
  static const Json kNull;
  if (!meta.is_object()) return kNull;
  auto it = meta.find(key);
  return it == meta.end() ? kNull : *it;
}

}  // namespace

// Rewrites r.message in place from r.code and r.meta. Codes not handled below keep the cloud's own
// message.
void GetErrorString(BadReuest& r) {
  static const std::map<std::string, std::string> kTexts = {
      {"UNKNOW_ERROR", "Неизвестная ошибка"},
      {"ACCESS_DENIED", "Отказано в доступе"},
      {"WRONG_PASSWORD", "Ошибочный пароль (PIN code)"},
      {"PERMISSION_ERROR", "Недостаточно прав доступа"},
      {"DUPLICATE_EXTERNAL_ID", "Дубликат ID чека"},
      {"CASH_REGISTER_OFFLINE_PERIOD_EXPIRED", "Превышен лимит работы в автономно режиме 78 часов"},
      {"CASH_REGISTER_SHOULD_HAVE_SHIFT_OPEN", "Смена Tolvena не открыта"},
  };
  if (auto it = kTexts.find(r.code); it != kTexts.end()) {
    r.message = it->second;
  } else if (r.code == "CASH_REGISTER_SHIFT_PERIOD_EXPIRED") {
    // Only a string open time is appended. A number, a null meta or an array meta each leave the
    // bare sentence with its trailing space.
    const Json& open_time = MetaMember(r.meta, "SHIFT_OPEN_TIME");
    r.message = "Необхлжимо закрыть смену начатую " + (open_time.is_string() ? open_time.get<std::string>() : "");
  } else if (r.code == "BLOCKED" || r.code == "INVALID_TOKEN") {
    // These codes keep the cloud's message. Any non-null TICKET_ADS adds a line break and the
    // notice text, even when that text comes out empty.
    const Json& notice = MetaMember(r.meta, "TICKET_ADS");
    if (!notice.is_null()) r.message += "\n" + TicketAdNoticeText(notice);
  }
}

Result<BadRequestInfo> GetBadRequest(std::string_view body) {
  BadReuest record;
  // A body that cannot be decoded is logged as raw bytes, since it may not be text. The decoding
  // error is returned under the parse prefix.
  if (Error err = ReadCloudRecord(body, "BadReuest", &record)) {
    logging::Error("{DRV} badRequestData: %v", BytesText(body));
    return Error::New(Sprintf("{DRV} разбора плохого ответа от Tolvena: %v", err));
  }
  logging::Debug("{DRV} BadReuest: %v", LogText(record.GoString()));
  GetErrorString(record);
  return BadRequestInfo{record.code, record.message, record.meta, record.url};
}

// A 200 succeeds without the body being read, even when the body is empty. Every other status
// becomes an error.
Error parserResponse(std::string_view body, int status, const Error& request_error, std::string_view secret) {
  logging::Debug("{DRV} <= data: %s", LogText(Masked(body, secret)));
  std::string description;
  switch (status) {
    case 200:
      return Error();
    case 400: {
      auto bad = GetBadRequest(body);
      // A 400 whose body cannot be decoded returns GetBadRequest's error as it is, without the
      // wrapping below.
      if (!bad.ok()) return bad.error();
      description = Sprintf("ответ Tolvena: [%v]\n%v", bad->code, bad->message);
      break;
    }
    case 401:
      description = Sprintf("Авторизация не прошла. Проверьте ЗНМ и пароль приложения: [%v] %v", status, request_error);
      break;
    case 404:
      description = Sprintf("Метод API Tolvena не поддерживается: [%v] %v", status, request_error);
      break;
    // Everything else, including 0 when no reply came and redirects such as 302, gets the status
    // and the request error, which prints "<nil>" when there is none.
    default:
      description = Sprintf("Cервре не отвечает или отвечает плохо: [%v] %v", status, request_error);
      break;
  }
  return Error::New(Sprintf("{DRV}  %v", description));
}

}  // namespace verolin::tolvena
