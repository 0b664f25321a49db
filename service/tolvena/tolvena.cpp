/*
 * Implements the cloud client: each public operation takes the client-wide lock as a Session,
 * whose calls go through Request or SendLogin and then Send over the one kept connection. The
 * token and the register's record live on the client, so a later Session sees what an earlier one
 * stored. A Session from LockUntil carries a deadline, and Send refuses requests past it or after
 * Stop.
 */
#include "service/tolvena/tolvena.h"

#include "common/gofmt.h"
#include "common/header_text.h"
#include "common/log_text.h"
#include "logging/applog.h"
#include "service/config/config.h"
#include "service/tolvena/request_id.h"

namespace verolin::tolvena {
namespace {

// Keeps only letters, digits and -_.~ and percent-encodes every other byte in uppercase hex, a
// space as %20; e.g. '&' (0x26) gives %26 and 'é' (UTF-8 bytes C3 A9) gives %C3%A9.
std::string QueryEscape(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return out;
}

// The base URL as a request can be built from; a control character or blank cannot stand in one.
Error CheckBaseUrl(const std::string& url) {
  // Bytes below 0x20, DEL and the space are refused; bytes from 0x80 up pass, and so does an empty
  // URL.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f || c == ' ') return Error::New("invalid character in the cloud URL");
  }
  return Error();
}

}  // namespace

// One snapshot, so the URL and the three Ecr fields come from the same configuration; the key is
// read apart through config::ApiKey.
CloudSettings ConfiguredSettings() {
  config::Cfg cfg = config::Snapshot();
  return CloudSettings{cfg.Api.Url, cfg.Ecr.SerialNumber, cfg.Ecr.Password, cfg.Ecr.PinCode, config::ApiKey()};
}

// Built through Json so quotes in the serial or password are escaped; the replace handler keeps
// dump from throwing on invalid UTF-8.
std::string authData(const CloudSettings& s) {
  return Json{{"number", s.serial_number}, {"password", s.password}}.dump(-1, ' ', false,
                                                                         Json::error_handler_t::replace);
}

// Only the first failure is reported, in the order key, serial, password, so all three empty names
// the ApiKey; the serial must be exactly 12 bytes.
Error checkAuthData(const CloudSettings& s) {
  const char* missing = nullptr;
  if (s.api_key.empty()) {
    missing = "unknow ApiKey";
  } else if (s.serial_number.size() != 12) {
    missing = "unknow Ecr.SerialNumber";
  } else if (s.password.empty()) {
    missing = "unknow Ecr.Password";
  }
  if (missing) return Error::New(Sprintf("{DRV} system error %v", missing));
  return Error();
}

Result<std::vector<std::pair<std::string, std::string>>> headerSetAuthData(const CloudSettings& s,
                                                                           const std::string& token,
                                                                           const std::string& request_id) {
  // The PIN and the token go into header lines as they stand, so one with a line break fails here,
  // before anything is sent.
  if (!IsHeaderSafe(s.pin_code)) {
    return Error::New("{DRV} system error invalid Ecr.PinCode: it holds a line break or NUL");
  }
  if (!IsHeaderSafe(token)) {
    return Error::New("{DRV} system error invalid token from Tolvena: it holds a line break or NUL");
  }
  return std::vector<std::pair<std::string, std::string>>{
      {"Content-Type", "application/json"},
      {"Accept", "application/json"},
      {"cash-register-password", s.pin_code},
      {"Authorization", "Bearer " + token},
      {"X-Request-ID", request_id.empty() ? NewRequestId() : request_id},
  };
}

// options_ is declared before connection_, so it is already moved in when keep_connection is read.
Tolvena::Tolvena(ClientOptions options) : options_(std::move(options)), connection_(options_.keep_connection) {}

std::pair<std::unique_ptr<Tolvena>, Error> Tolvena::NewTolvena(ClientOptions options) {
  // new rather than make_unique because the constructor is private; a failed AuthJWT still returns
  // the client beside its error.
  std::unique_ptr<Tolvena> client(new Tolvena(std::move(options)));
  Error err = client->AuthJWT();
  return {std::move(client), err};
}

Tolvena::Session Tolvena::Lock() {
  std::unique_lock<std::mutex> state(state_mu_);
  // Waits whether or not Stop was called; the Session's hold_ calls Release on destruction, and a
  // moved-from Session holds nothing, so Release runs once.
  released_.wait(state, [this] { return !held_; });
  held_ = true;
  return Session(this, std::nullopt);
}

std::optional<Tolvena::Session> Tolvena::LockUntil(Clock::time_point deadline) {
  std::unique_lock<std::mutex> state(state_mu_);
  // A wake-up by Stop gives none without touching held_, so the current holder keeps the lock.
  if (!released_.wait_until(state, deadline, [this] { return !held_ || stopping_; }) || stopping_) {
    return std::nullopt;
  }
  held_ = true;
  return Session(this, deadline);
}

void Tolvena::Release() {
  {
    std::lock_guard<std::mutex> state(state_mu_);
    held_ = false;
  }
  // One waiter is enough, since only one can take the lock.
  released_.notify_one();
}

void Tolvena::Stop() {
  {
    std::lock_guard<std::mutex> state(state_mu_);
    stopping_ = true;
  }
  // Every waiter is woken so each LockUntil wait sees stopping_ and gives up.
  released_.notify_all();
}

bool Tolvena::stopping() const {
  std::lock_guard<std::mutex> state(state_mu_);
  return stopping_;
}

// Each temporary Session lives to the end of the full expression, so the lock spans the whole
// call.
Error Tolvena::AuthJWT() { return Lock().AuthJWT(); }
Result<int32_t> Tolvena::Login() { return Lock().Login(); }
Error Tolvena::Connect() { return Lock().Connect(); }
Result<CashRegister> Tolvena::Status() { return Lock().Status(); }

std::optional<CashRegister> Tolvena::Ecr(bool refresh) {
  Session s = Lock();
  const CashRegister* r = s.Ecr(refresh);
  if (!r) return std::nullopt;
  // Copied out before s ends, since the pointer points into ecr_, which the next holder may
  // replace.
  return *r;
}

CloudResponse Tolvena::Session::SendLogin(const CloudSettings& s, bool json_form, Error* failure) {
  CloudResponse out;
  if (Error err = checkAuthData(s)) {
    *failure = err;
    return out;
  }
  if (Error err = CheckBaseUrl(s.url)) {
    *failure = Error::New(Sprintf("{DRV} error create request: %v", err));
    return out;
  }
  // A login sent twice only gives a newer token.
  HttpRequest req{"POST", s.url + "/auth/login?apiKey=" + QueryEscape(s.api_key) + (json_form ? "&format=json" : ""),
                  {{"Content-Type", "application/json"}}, authData(s), true};
  // Sent through Send rather than Request: no token or PIN header goes with it, and posted_ stays
  // unset.
  HttpExchange got = Send(s.url, req);
  out.status = got.status;
  // Status 0 means no reply, including a withheld session's kRegisterBusy refusal; a nonzero
  // status means the reply came but its body failed to read.
  if (got.error) {
    *failure = Error::New(got.status == 0 ? Sprintf("{DRV} send request to Tolvena: %v", got.error)
                                          : Sprintf("{DRV} read response from Tolvena: %v", got.error));
    return out;
  }
  out.body = std::move(got.body);
  return out;
}

HttpExchange Tolvena::Session::Send(const std::string& base_url, const HttpRequest& request) {
  // Only LockUntil sessions have a deadline, so a session from Lock keeps sending even after Stop.
  if (deadline_ && (Clock::now() >= *deadline_ || client_->stopping())) {
    withheld_ = true;
    return HttpExchange{0, "", Error::New(std::string(kRegisterBusy))};
  }
  // connected_url_ starts empty; a changed base URL drops the kept connection so the next request
  // connects to the new host.
  if (base_url != client_->connected_url_) {
    client_->connection_.Close();
    client_->connected_url_ = base_url;
  }
  return client_->connection_.Send(request, client_->options_.timeouts);
}

Error Tolvena::Session::AuthJWT() {
  logging::Debug("{DRV} AuthJWT...");
  Error failure;
  CloudResponse r = SendLogin(settings(), false, &failure);
  if (failure) return failure;
  // The plain reply is the token itself.
  if (Error err = parserResponse(r.body, r.status, Error(), r.status == 200 ? std::string_view(r.body) : "")) {
    return err;
  }
  client_->token_ = r.body;
  logging::Debug("{DRV} authorized");
  return Error();
}

Result<int32_t> Tolvena::Session::Login() {
  logging::Debug("{DRV} loging...");
  Error failure;
  CloudResponse r = SendLogin(settings(), true, &failure);
  if (failure) return failure;
  RespLogin login;
  // Read first so the token is known for masking, but its error is returned after parserResponse,
  // so a refused login reports the status rather than a read failure.
  Error read = ReadCloudRecord(r.body, "respLogin", &login);
  if (Error err = parserResponse(r.body, r.status, Error(), login.token)) return err;
  if (read) return read;
  client_->token_ = login.token;
  return login.id;
}

Error Tolvena::Session::Connect() {
  logging::Debug("{DRV} connecting...");
  auto id = Login();
  if (!id.ok()) return Error::New(Sprintf("{DRV} atorization is not tight on Tolvena: %v", id.error()));
  logging::Debug("{DRV} read ecr params from Tolvena");
  CloudResponse r = Request("GET", Sprintf("/crs/%d", *id));
  if (Error err = parserResponse(r.body, r.status, r.error)) return err;
  CashRegister fresh;
  if (Error err = ReadCloudRecord(r.body, "CashRegister", &fresh)) return err;
  // ecr_ is replaced only by a record read whole; any failure above leaves the held one.
  client_->ecr_ = std::move(fresh);
  logging::Debug("{DRV} connected");
  return Error();
}

const CashRegister* Tolvena::Session::Ecr(bool refresh) {
  if (!refresh && client_->ecr_) return &*client_->ecr_;
  CloudResponse r = Request("GET", "/crs");
  if (r.error || parserResponse(r.body, r.status, r.error)) return nullptr;
  System list;
  ReadCloudRecord(r.body, "System", &list);  // a failed read still gives what was read
  if (!list.embedded || !list.embedded->user_cash_register_roles) return nullptr;
  const std::string serial = settings().serial_number;
  // The first role with the configured serial wins: of roles 11, 12 and 13 where 12 and 13 match,
  // 12 is taken.
  for (const auto& role : *list.embedded->user_cash_register_roles) {
    if (role.cash_register && role.cash_register->serial_number == serial) {
      client_->ecr_ = *role.cash_register;
      return &*client_->ecr_;
    }
  }
  return nullptr;
}

Result<CashRegister> Tolvena::Session::Status() {
  if (Error err = Connect()) return err;
  // Connect already read the record by id, but the id for the final read comes from this list
  // lookup by serial, which also overwrites ecr_; the final record is not kept.
  const CashRegister* held = Ecr(true);
  if (!held) return Error::New("ошибка опроделения ККМ");
  CloudResponse r = Request("GET", Sprintf("/crs/%d", held->id));
  if (r.error) logging::Error("Не удалось опросить серврер: %v", LogText(r.error.message()));
  if (Error err = parserResponse(r.body, r.status, r.error)) return err;
  if (r.error) return r.error;  // a 200 whose body could not be read whole
  CashRegister fresh;
  if (Error err = ReadCloudRecord(r.body, "CashRegister", &fresh)) return err;
  return fresh;
}

CloudResponse Tolvena::Session::Request(std::string_view method, std::string_view path,
                                        const std::optional<std::string>& body, const std::string& request_id) {
  CloudResponse out;
  CloudSettings s = settings();
  std::string url = s.url + std::string(path);
  if (body) {
    logging::Debug("{DRV} => [%s] cmd: %s, data: %s", method, LogText(url), LogText(*body));
  } else {
    logging::Debug("{DRV} => [%s] cmd: %s", method, LogText(url));
  }
  if (Error err = CheckBaseUrl(url)) {
    out.error = err;
    return out;
  }
  auto headers = headerSetAuthData(s, client_->token_, request_id);
  if (!headers.ok()) {
    out.error = headers.error();
    return out;
  }
  // A fixed id lets the cloud recognise a repeat, so only such calls and GETs are marked
  // resendable.
  bool resendable = method == "GET" || !request_id.empty();
  HttpExchange got =
      Send(s.url, HttpRequest{std::string(method), url, std::move(*headers), body.value_or(""), resendable});
  // Set for any non-GET that Send did not withhold, even a failed one, since it may have reached
  // the cloud; withheld() then turns false.
  if (method != "GET" && !withheld_) posted_ = true;
  out.status = got.status;
  if (got.error) {
    out.error = Error::New(got.status == 0 ? Sprintf("не удалось опросить серврер: %v", got.error)
                                           : Sprintf("чтение ответа от сервера: %v", got.error));
    return out;
  }
  out.body = std::move(got.body);
  return out;
}

}  // namespace verolin::tolvena
