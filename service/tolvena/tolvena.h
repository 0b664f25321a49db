#pragma once
// The client of the cloud register's HTTPS API: the one process-wide record with the login
// token, the register's record last read from the cloud and the open receipt.
//
// Every operation runs inside a Session, which holds the client-wide lock from its creation to
// its end; an operation made of several cloud calls (a receipt close, a shift close with its
// printing) takes one Session and makes all its calls through it, so no other operation can
// interleave. The settings (URL, credentials, API key) are read afresh at each use, so a
// configuration reload takes effect with the next call. The calls share one kept HTTPS
// connection while the base URL and the trusted CAs stay the same.
//
// The service's REST calls take the lock with LockUntil: an answer must reach the till before the
// till gives up, so a call waits for the lock only until its deadline and sends no cloud request
// that would start after it (see kFiscalCallDeadline).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"
#include "service/tolvena/cloud_records.h"
#include "service/tolvena/https.h"
#include "service/tolvena/open_receipt.h"

namespace verolin::tolvena {

// The settings a cloud call uses.
struct CloudSettings {
  std::string url;  // base URL without a trailing slash
  std::string serial_number;
  std::string password;
  std::string pin_code;
  std::string api_key;
};

// The settings from the service's configuration (Api.Url, Ecr.*) and its API key.
CloudSettings ConfiguredSettings();

// The outcome of one cloud call.
struct CloudResponse {
  std::string body;
  int status = 0;  // 0 when no reply came
  Error error;     // the call's failure (no reply, or the body could not be read)
};

// The fields of a 400 reply, its message translated.
struct BadRequestInfo {
  std::string code, message;
  Json meta;
  std::string url;
};

// Turns a reply's status into success or the error text that reaches the REST caller.
// `request_error` is the call's own failure (written as <nil> when none). `secret`, when not
// empty, is masked wherever it stands in the logged body.
Error parserResponse(std::string_view body, int status, const Error& request_error,
                     std::string_view secret = {});
// Reads a 400 reply and translates its message (GetErrorString).
Result<BadRequestInfo> GetBadRequest(std::string_view body);
// Replaces the record's message for the error codes the service knows.
void GetErrorString(BadReuest& record);

using Clock = std::chrono::steady_clock;

// How long after its request's arrival a call may still start a cloud request. The add-ins give up on a reply after 90 s. Each cloud request is bounded by the 20 s
// request time-out (HttpTimeouts::request, a resend included), so a request started at the
// deadline is done by 80 s, which leaves 10 s for printing the document and writing the reply.
// A close or a cash operation makes three requests (login, the register's record, the
// registration): when the lock comes late they are simply not sent, and the till is told so.
inline constexpr std::chrono::seconds kFiscalCallDeadline{60};

// The refusal of a call that found the register busy until its deadline (or the service
// stopping): nothing of it was sent to the cloud for registration.
inline constexpr std::string_view kRegisterBusy =
    "касса занята другими операциями, операция не выполнена: ничего не зарегистрировано";

struct ClientOptions {
  // Where each call reads its settings.
  std::function<CloudSettings()> settings = ConfiguredSettings;
  HttpTimeouts timeouts;
  // False: every call on a new connection (the benchmark's baseline).
  bool keep_connection = true;
};

class Tolvena {
 public:
  class Session;

  // Creates the client with no token, no record and no receipt, and runs AuthJWT. The client is
  // returned also when the login fails, together with that error.
  static std::pair<std::unique_ptr<Tolvena>, Error> NewTolvena(ClientOptions options = {});

  Tolvena(const Tolvena&) = delete;
  Tolvena& operator=(const Tolvena&) = delete;

  // Waits for the client-wide lock; the Session holds it until it is destroyed.
  Session Lock();
  // Waits for the lock until `deadline` at most; none when the deadline came first or the client
  // is stopping. The session sends no cloud request that would start after the deadline or
  // after Stop (Session::withheld tells).
  std::optional<Session> LockUntil(Clock::time_point deadline);
  // Ends every LockUntil wait at once and refuses new ones; a session still running sends no
  // further cloud request. For the service's stop.
  void Stop();

  // Each of these takes the lock for its own duration (see Session for the contracts).
  Error AuthJWT();
  Result<int32_t> Login();
  Error Connect();
  std::optional<CashRegister> Ecr(bool refresh = false);
  Result<CashRegister> Status();

 private:
  explicit Tolvena(ClientOptions options);

  // Gives the client-wide lock back to the next waiter.
  void Release();
  bool stopping() const;

  ClientOptions options_;
  // The client-wide lock: `held_` under `state_mu_`, waited for on `released_`; it guards
  // everything below.
  mutable std::mutex state_mu_;
  std::condition_variable released_;
  bool held_ = false;
  bool stopping_ = false;
  HttpsConnection connection_;
  std::string connected_url_;  // the base URL the kept connection was made for
  std::string token_;
  std::optional<CashRegister> ecr_;
  std::optional<OpenReceipt> ticket_;
};

// The client while its lock is held. Not safe to share between threads; movable, not copyable.
class Tolvena::Session {
 public:
  Session(Session&&) = default;
  Session& operator=(Session&&) = default;

  // A cloud request was not sent because the session's deadline had passed or the client is
  // stopping, and no request that may change the register (a POST other than the login) had gone
  // out before it: the operation's outcome is then the kRegisterBusy refusal.
  bool withheld() const { return withheld_ && !posted_; }

  // First login: stores the whole reply body as the token.
  Error AuthJWT();
  // Login before an operation: stores the reply's token and returns the register's id.
  Result<int32_t> Login();
  // Login, then reads the register's record into the held one.
  Error Connect();
  // The held record; with `refresh` (or when none is held) looked up anew in the cloud's list
  // by the configured serial number. Null when there is none. The pointer stays valid while the
  // session lives and shows later refreshes.
  const CashRegister* Ecr(bool refresh = false);
  // A fresh copy of the register's record (not kept). Fails with the call's error, the cloud's
  // refusal or the reading's error.
  Result<CashRegister> Status();

  // One cloud call: the base URL followed by `path`, with the five headers of headerSetAuthData.
  // `request_id` is sent as X-Request-ID; empty gives a fresh random UUID. A GET, or a call
  // with its own fixed `request_id` (a registration the cloud recognises again by it), may be
  // sent once more when the kept connection is found closed before the reply (see HttpRequest).
  CloudResponse Request(std::string_view method, std::string_view path,
                        const std::optional<std::string>& body = std::nullopt,
                        const std::string& request_id = "");

  // The open receipt; the receipt operations and the cancel route set and clear it.
  std::optional<OpenReceipt>& ticket() { return client_->ticket_; }
  const std::string& token() const { return client_->token_; }
  // The settings as configured now.
  CloudSettings settings() const { return client_->options_.settings(); }

 private:
  friend class Tolvena;
  struct Releaser {
    void operator()(Tolvena* client) const { client->Release(); }
  };
  // REQUIRES: the caller took the lock for this session.
  Session(Tolvena* client, std::optional<Clock::time_point> deadline)
      : client_(client), hold_(client), deadline_(deadline) {}

  // The login request of both forms; `json_form` appends "&format=json".
  CloudResponse SendLogin(const CloudSettings& s, bool json_form, Error* failure);
  // Sends over the client's connection; a new base URL gives a new connection.
  HttpExchange Send(const std::string& base_url, const HttpRequest& request);

  Tolvena* client_;
  std::unique_ptr<Tolvena, Releaser> hold_;  // gives the lock back when the session ends
  std::optional<Clock::time_point> deadline_;
  bool withheld_ = false;
  bool posted_ = false;  // a POST of Request went out
};

// The login body: {"number":<serial number>,"password":<password>}.
std::string authData(const CloudSettings& settings);
// Checks the three login settings.
Error checkAuthData(const CloudSettings& settings);
// The five headers of a cloud call, or the error when the PIN or the token cannot stand in a
// header line.
Result<std::vector<std::pair<std::string, std::string>>> headerSetAuthData(const CloudSettings& settings,
                                                                           const std::string& token,
                                                                           const std::string& request_id);

}  // namespace verolin::tolvena
