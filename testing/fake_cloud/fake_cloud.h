#pragma once
// A fake of the cloud register's partner API over HTTPS on loopback, for tests and demos.
// It makes its own CA and server certificate, keeps registers, shifts and documents in memory,
// checks the headers of every call, records every request, reads receipt and cash bodies strictly
// with the protocol reader before registering them, and injects faults per route.
// All methods are safe to call from any thread while the server runs.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "testing/fake_cloud/https_server.h"

namespace verolin::fake_cloud {

using Json = nlohmann::ordered_json;

// The routes of the partner API, for fault injection.
enum class Route {
  kLogin,         // POST /auth/login (both forms)
  kRegisterList,  // GET  /crs
  kRegister,      // GET  /crs/{id}
  kShiftClose,    // POST /crs/{id}/shifts/{n}/close
  kShiftReport,   // GET  /crs/{id}/shifts/{n}
  kCash,          // POST /crs/{id}/cash
  kTicket,        // POST /crs/{id}/tickets
  kReprint,       // POST /crs/{id}/tickets/{n}
};
// "login" "crs" "cr" "shift_close" "shift_report" "cash" "tickets" "reprint".
std::optional<Route> RouteByName(std::string_view name);

struct Fault {
  enum class Kind {
    kReply,             // answer `status` with `body` instead of serving the call
    kCutReply,          // as kReply, but cut the connection in the middle of the body
    kPatch,             // serve the call, then merge `patch` (RFC 7386) into the JSON reply
    kDelay,             // serve the call, then wait `delay` before replying
    kCut,               // serve the call, then cut the connection in the middle of the body
    kRedirect,          // answer 302 to `location` instead of serving the call
    kRegisterThenDrop,  // serve the call, then close the connection without a reply
    kCloseAfterReply,   // serve the call and reply, then close the connection (as a cloud
                        // drops an idle one) without saying so in the reply
    kDropUnserved,      // close the connection without serving the call or replying (the
                        // request was lost on its way: nothing was done)
  };
  Kind kind = Kind::kReply;
  int status = 400;
  std::string body;
  std::string content_type = "application/json";
  Json patch;
  std::chrono::milliseconds delay{0};
  std::string location;  // empty: the same URL with "/moved" appended to its path
  // How many calls it applies to; 0 or less: every call until the faults are cleared.
  int times = 1;

  static Fault Reply(int status, std::string body, std::string content_type = "application/json");
  static Fault CutReply(int status, std::string body);
  static Fault Patch(Json patch);
  static Fault Delay(std::chrono::milliseconds delay);
  static Fault Cut();
  static Fault Redirect(std::string location = "");
  static Fault RegisterThenDrop();
  static Fault CloseAfterReply();
  static Fault DropUnserved();
  // This fault for `n` calls.
  Fault Times(int n) const;
};
// "reply" "cut_reply" "patch" "delay" "cut" "redirect" "register_then_drop" "close_after_reply"
// "drop_unserved".
std::optional<Fault::Kind> FaultKindByName(std::string_view name);

// A cash register and its credentials, with the settings the service reads from the cloud.
struct RegisterSpec {
  std::string serial_number;  // 12 characters for the service to accept it
  std::string password;
  std::string pin;
  std::string name = "Касса 1";
  int shift_number = 1;
  bool shift_open = false;
  int shift_document_number = 0;
  bool buy_mode = true;
  bool card_payments = true;
  std::string domain_type = "DOMAIN_TRADING";
  std::string default_item_name = "Товар";
  std::string default_item_type = "PIECE";
  int operation_total_limit = 100'000'000;
  std::string taxation_type = "STS";
  // Merged (RFC 7386) into the register's record each time it is served: wrong kinds of members,
  // missing sections and the like.
  Json overlay;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  HeaderList headers;
  std::string body;
  int status = 0;  // what the fake answered (0: no reply was sent)

  // The values of a header, names compared without regard to letter case.
  std::vector<std::string> HeaderValues(std::string_view name) const;
  // The first value, or "" when absent.
  std::string Header(std::string_view name) const;
};

// A registered receipt or cash operation.
struct Document {
  std::string kind;  // "ticket" or "cash"
  int shift_number = 0;
  int number = 0;  // within the shift
  std::string request_id;
  Json body;   // the message as read, in canonical JSON
  Json reply;  // the cloud's reply record
  // When it was registered: a delayed reply comes after this.
  std::chrono::steady_clock::time_point registered_at = std::chrono::steady_clock::now();
};

// What a register looks like now.
struct RegisterView {
  int id = 0;
  std::string serial_number;
  std::string token;  // the newest token; only it is accepted
  int shift_number = 0;
  bool shift_open = false;
  int shift_document_number = 0;
  std::vector<Document> documents;
};

class FakeCloud {
 public:
  struct Options {
    uint16_t port = 0;  // 0: a free port
    std::string api_key = "fake-partner-key";
    // Names the server certificate is made for.
    std::vector<std::string> server_names = {"127.0.0.1", "localhost"};
  };

  static Result<std::unique_ptr<FakeCloud>> Start(Options options);
  // Stops the server.
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  uint16_t port() const;
  // "https://127.0.0.1:<port>/partner/api": the service's Api.Url.
  std::string BaseUrl() const;
  const std::string& api_key() const;
  // The CA that signed the server certificate, PEM.
  const std::string& CaPem() const;
  // Writes the CA to a file (for VEROLIN_CA_FILE).
  Error WriteCaFile(const std::string& path) const;

  // Adds a register; returns its id. REQUIRES: the serial number is not taken.
  int AddRegister(RegisterSpec spec);
  // Replaces the overlay of a register's record.
  void SetOverlay(int id, Json overlay);
  std::optional<RegisterView> FindRegister(int id) const;

  // Faults are tried in the order added; the first for the route that still applies is used.
  void AddFault(Route route, Fault fault);
  void ClearFaults();

  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();
  // TLS connections accepted since the start.
  int Connections() const;

 private:
  struct Impl;
  explicit FakeCloud(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace verolin::fake_cloud
