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

  // Each of these takes the lock for its own duration (see Session for the contracts).
  Error AuthJWT();
  Result<int32_t> Login();
  Error Connect();
  std::optional<CashRegister> Ecr(bool refresh = false);
  Result<CashRegister> Status();

 private:
  explicit Tolvena(ClientOptions options);

  ClientOptions options_;
  std::mutex mu_;  // the client-wide lock; guards everything below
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
  explicit Session(Tolvena* client) : client_(client), lock_(client->mu_) {}

  // The login request of both forms; `json_form` appends "&format=json".
  CloudResponse SendLogin(const CloudSettings& s, bool json_form, Error* failure);
  // Sends over the client's connection; a new base URL gives a new connection.
  HttpExchange Send(const std::string& base_url, const HttpRequest& request);

  Tolvena* client_;
  std::unique_lock<std::mutex> lock_;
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
