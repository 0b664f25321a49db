/*
 * Plays the partner HTTPS API for tests. Start registers the protocol schema, makes a CA and a
 * server certificate, and starts an HttpsServer whose callback calls Impl::Handle. Handle takes mu
 * for the whole request, sends "/admin/" paths to HandleAdmin and records every other call.
 * HandleApi matches the path to a Route, takes at most one queued Fault for it, and either answers
 * from the fault or serves through Login, Authorize and the Ledger, then applies the fault's
 * effect. The public methods take the same mutex, so tests can change registers, faults and
 * records while the server runs.
 */
#include "testing/fake_cloud/fake_cloud.h"

#include <openssl/rand.h>

#include <algorithm>
#include <fstream>
#include <variant>

#include "protocol/v125/protocol.h"
#include "testing/fake_cloud/cloud_impl.h"
#include "testing/fake_cloud/strict_bodies.h"

namespace verolin::fake_cloud {
namespace {

constexpr std::string_view kApiPrefix = "/partner/api";
// Cap on recorded requests; the oldest is dropped once it is passed.
constexpr size_t kMaxRecorded = 10000;

// 24 random bytes as lowercase hex after "fake.", so every token is 53 characters long.
std::string RandomToken() {
  unsigned char bytes[24];
  RAND_bytes(bytes, sizeof bytes);
  static const char* hex = "0123456789abcdef";
  std::string out = "fake.";
  for (unsigned char b : bytes) out += {hex[b >> 4], hex[b & 15]};
  return out;
}

// Accepts 32 lowercase hex digits, or the 36-character form with dashes at 8, 13, 18 and 23 and
// '4' at index 14, e.g. "xxxxxxxx-xxxx-4xxx-xxxx-xxxxxxxxxxxx" with hex digits for x. Uppercase
// hex fails both forms.
bool IsRequestId(const std::string& id) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  if (id.size() == 32) return std::all_of(id.begin(), id.end(), hex);
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? id[i] != '-' : !hex(id[i])) return false;
  }
  return id[14] == '4';
}

ServerReply JsonReply(const CloudReply& r) {
  ServerReply out;
  out.status = r.status;
  out.headers = {{"Content-Type", "application/json"}};
  out.body = r.body.dump();
  return out;
}

// The route of a path below the API prefix, or the reply for an unknown path or method.
std::variant<Matched, CloudReply> Match(const std::string& method, const std::vector<std::string>& seg,
                                        const std::string& url) {
  // `want` stays empty when no route matches; it then selects the 404 below.
  Matched m;
  std::string want;
  size_t n = seg.size();
  if (n == 2 && seg[0] == "auth" && seg[1] == "login") {
    m.route = Route::kLogin, want = "POST";
  } else if (n >= 1 && seg[0] == "crs" && (n == 1 || ParseDecimal(seg[1], &m.id))) {
    if (n == 1) {
      m.route = Route::kRegisterList, want = "GET";
    } else if (n == 2) {
      m.route = Route::kRegister, want = "GET";
    } else if (n == 3 && seg[2] == "cash") {
      m.route = Route::kCash, want = "POST";
    } else if (n == 3 && seg[2] == "tickets") {
      m.route = Route::kTicket, want = "POST";
    } else if (n == 4 && seg[2] == "tickets" && ParseDecimal(seg[3], &m.number)) {
      m.route = Route::kReprint, want = "POST";
    } else if (n == 4 && seg[2] == "shifts" && ParseDecimal(seg[3], &m.number)) {
      m.route = Route::kShiftReport, want = "GET";
    } else if (n == 5 && seg[2] == "shifts" && ParseDecimal(seg[3], &m.number) && seg[4] == "close") {
      m.route = Route::kShiftClose, want = "POST";
    }
  }
  if (want.empty()) return ErrorReply(404, "NOT_FOUND", "No such method", url);
  // A known path is checked for a 404 before its method, e.g. GET on auth/login gets 405, while
  // GET on crs/x gets 404.
  if (method != want) return ErrorReply(405, "METHOD_NOT_ALLOWED", "Method not allowed", url);
  return m;
}

// "" when the header occurs exactly once with the wanted value, else what is wrong.
std::string CheckHeader(const HeaderList& headers, std::string_view name, const std::string& want) {
  // An absent or repeated header counts as wrong just like a wrong value.
  auto values = ValuesOf(headers, name);
  if (values.size() != 1) return std::string(name) + " must be sent once";
  if (values[0] != want) return std::string(name) + " must be " + want;
  return "";
}

}  // namespace

// Linear lookup; "crs" names the register list and "cr" a single register.
std::optional<Route> RouteByName(std::string_view name) {
  static const std::pair<std::string_view, Route> kNames[] = {
      {"login", Route::kLogin},         {"crs", Route::kRegisterList},
      {"cr", Route::kRegister},         {"shift_close", Route::kShiftClose},
      {"shift_report", Route::kShiftReport}, {"cash", Route::kCash},
      {"tickets", Route::kTicket},      {"reprint", Route::kReprint}};
  for (const auto& [n, r] : kNames) {
    if (n == name) return r;
  }
  return std::nullopt;
}

std::optional<Fault::Kind> FaultKindByName(std::string_view name) {
  static const std::pair<std::string_view, Fault::Kind> kNames[] = {
      {"reply", Fault::Kind::kReply},       {"cut_reply", Fault::Kind::kCutReply},
      {"patch", Fault::Kind::kPatch},       {"delay", Fault::Kind::kDelay},
      {"cut", Fault::Kind::kCut},           {"redirect", Fault::Kind::kRedirect},
      {"register_then_drop", Fault::Kind::kRegisterThenDrop},
      {"close_after_reply", Fault::Kind::kCloseAfterReply},
      {"drop_unserved", Fault::Kind::kDropUnserved}};
  for (const auto& [n, k] : kNames) {
    if (n == name) return k;
  }
  return std::nullopt;
}

Fault Fault::Reply(int status, std::string body, std::string content_type) {
  Fault f;
  f.kind = Kind::kReply;
  f.status = status;
  f.body = std::move(body);
  f.content_type = std::move(content_type);
  return f;
}

Fault Fault::CutReply(int status, std::string body) {
  // Reuses Reply's fields; only the kind changes, so the status and body are still sent, with the
  // connection then cut.
  Fault f = Reply(status, std::move(body));
  f.kind = Kind::kCutReply;
  return f;
}

Fault Fault::Patch(Json patch) {
  Fault f;
  f.kind = Kind::kPatch;
  f.patch = std::move(patch);
  return f;
}

Fault Fault::Delay(std::chrono::milliseconds delay) {
  Fault f;
  f.kind = Kind::kDelay;
  f.delay = delay;
  return f;
}

Fault Fault::Cut() {
  Fault f;
  f.kind = Kind::kCut;
  return f;
}

Fault Fault::Redirect(std::string location) {
  Fault f;
  f.kind = Kind::kRedirect;
  f.location = std::move(location);
  return f;
}

Fault Fault::RegisterThenDrop() {
  Fault f;
  f.kind = Kind::kRegisterThenDrop;
  return f;
}

Fault Fault::CloseAfterReply() {
  Fault f;
  f.kind = Kind::kCloseAfterReply;
  return f;
}

Fault Fault::DropUnserved() {
  Fault f;
  f.kind = Kind::kDropUnserved;
  return f;
}

// Returns a copy, so a fault can be chained from a factory, e.g. Fault::Cut().Times(2).
Fault Fault::Times(int n) const {
  Fault f = *this;
  f.times = n;
  return f;
}

std::vector<std::string> RecordedRequest::HeaderValues(std::string_view name) const {
  return ValuesOf(headers, name);
}

// The first value when the header repeats, empty when it is absent.
std::string RecordedRequest::Header(std::string_view name) const {
  auto values = HeaderValues(name);
  return values.empty() ? std::string() : values.front();
}

RegisterView ViewOf(const Register& r) {
  return RegisterView{r.id, r.spec.serial_number, r.token, r.shift.number, r.shift.open,
                      r.shift_document_number, r.documents};
}

ServerReply FakeCloud::Impl::Handle(const ServerRequest& req) {
  // The target is parsed before the lock is taken; only the shared state needs mu.
  Target target = ParseTarget(req.target);
  std::lock_guard<std::mutex> lock(mu);
  // Admin calls return here, before a record is made, so they never show up in Requests().
  if (target.path.rfind("/admin/", 0) == 0) return HandleAdmin(req, target);
  RecordedRequest record{req.method, req.target, req.headers, req.body, 0};
  ServerReply reply = HandleApi(req, target);
  // A dropped reply sent nothing, so its record keeps status 0.
  record.status = reply.action == ServerReply::Action::kDrop ? 0 : reply.status;
  requests.push_back(std::move(record));
  if (requests.size() > kMaxRecorded) requests.pop_front();
  return reply;
}

// The first fault queued for the route wins. A positive times counts down and is erased at zero;
// zero or negative times never expire. E.g. times 2: the first call leaves 1, the second erases
// it. The copy is taken before erase, which invalidates the iterator.
std::optional<Fault> FakeCloud::Impl::TakeFault(Route route) {
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->first != route) continue;
    Fault f = it->second;
    if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
    return f;
  }
  return std::nullopt;
}

void FakeCloud::Impl::AddFaultLocked(Route route, Fault fault) { faults.emplace_back(route, std::move(fault)); }

ServerReply FakeCloud::Impl::HandleApi(const ServerRequest& req, const Target& target) {
  const std::string url = target.path;
  // Anything outside "/partner/api" gets the same JSON 404 as an unknown method.
  if (target.segments.size() < 2 || target.segments[0] != "partner" || target.segments[1] != "api") {
    return JsonReply(ErrorReply(404, "NOT_FOUND", "No such method", url));
  }
  std::vector<std::string> seg(target.segments.begin() + 2, target.segments.end());
  auto matched = Match(req.method, seg, url);
  if (auto* refusal = std::get_if<CloudReply>(&matched)) return JsonReply(*refusal);
  const Matched& m = std::get<Matched>(matched);

  // Faults are taken only after a route matches, so unknown paths and wrong methods never use one
  // up.
  std::optional<Fault> fault = TakeFault(m.route);
  // Reply faults answer without calling Serve, so the ledger is untouched and no token or document
  // is made.
  if (fault && (fault->kind == Fault::Kind::kReply || fault->kind == Fault::Kind::kCutReply)) {
    ServerReply out;
    out.status = fault->status;
    out.headers = {{"Content-Type", fault->content_type}};
    out.body = fault->body;
    if (fault->kind == Fault::Kind::kCutReply) out.action = ServerReply::Action::kCut;
    return out;
  }
  if (fault && fault->kind == Fault::Kind::kDropUnserved) {
    ServerReply out;
    out.action = ServerReply::Action::kDrop;
    return out;
  }
  // Without a location, the redirect points back at this server's own port and path plus "/moved".
  if (fault && fault->kind == Fault::Kind::kRedirect) {
    ServerReply out;
    out.status = 302;
    std::string location = fault->location.empty()
                               ? "https://127.0.0.1:" + std::to_string(server->port()) + target.path + "/moved"
                               : fault->location;
    out.headers = {{"Location", location}, {"Content-Type", "application/json"}};
    out.body = "{}";
    return out;
  }

  std::string plain;
  CloudReply served = Serve(m, req, target, &plain);
  ServerReply out;
  // A plain-text login is sent as is, so a patch fault never applies to it.
  if (!plain.empty()) {
    out.status = served.status;
    out.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    out.body = plain;
  } else {
    // merge_patch runs only on object bodies; list replies and null bodies stay as served.
    if (fault && fault->kind == Fault::Kind::kPatch && served.body.is_object()) {
      served.body.merge_patch(fault->patch);
    }
    out = JsonReply(served);
  }
  if (fault && fault->kind == Fault::Kind::kDelay) out.delay = fault->delay;
  if (fault && fault->kind == Fault::Kind::kCut) out.action = ServerReply::Action::kCut;
  // The call is served first, so the ledger has the document while the client gets no reply.
  if (fault && fault->kind == Fault::Kind::kRegisterThenDrop) out.action = ServerReply::Action::kDrop;
  if (fault && fault->kind == Fault::Kind::kCloseAfterReply) out.action = ServerReply::Action::kSendThenClose;
  return out;
}

// The apiKey query value must be present once and equal the configured key. Without "format" the
// token comes back as plain text, with "format=json" as a JSON object, and any other format is
// refused.
CloudReply FakeCloud::Impl::Login(const ServerRequest& req, const Target& target, std::string* plain) {
  const std::string url = target.path;
  auto key = target.query.find("apiKey");
  if (key == target.query.end() || key->second != options.api_key || target.query.count("apiKey") != 1) {
    return ErrorReply(401, "ACCESS_DENIED", "Unknown partner key", url);
  }
  auto format = target.query.find("format");
  bool json_form = format != target.query.end();
  if (json_form && format->second != "json") return ErrorReply(400, "VALIDATION_ERROR", "Unknown format", url);
  if (std::string bad = CheckHeader(req.headers, "Content-Type", "application/json"); !bad.empty()) {
    return ErrorReply(400, "VALIDATION_ERROR", bad, url);
  }
  Json body = Json::parse(req.body, nullptr, false);
  // The body must hold exactly the keys number and password, both strings; with the library's
  // default sorted objects the first key is always "number" when both are present.
  if (!body.is_object() || body.size() != 2 || body.begin().key() != "number" ||
      std::next(body.begin()).key() != "password" || !body["number"].is_string() ||
      !body["password"].is_string()) {
    return ErrorReply(400, "VALIDATION_ERROR", "Login body must be {\"number\":text,\"password\":text}", url);
  }
  Register* r = ledger.BySerial(body["number"].get<std::string>());
  if (!r || r->spec.password != body["password"].get<std::string>()) {
    return ErrorReply(401, "ACCESS_DENIED", "Bad credentials", url);
  }
  // Each login makes a new token; Authorize compares against the current one, so earlier tokens of
  // this register stop working.
  r->token = RandomToken();
  if (!json_form) {
    *plain = r->token;
    // The null body signals to HandleApi, through the non-empty `plain`, that the reply is plain
    // text.
    return CloudReply{200, nullptr};
  }
  return CloudReply{200, Json{{"serialNumber", r->spec.serial_number}, {"id", r->id}, {"token", r->token}}};
}

// The checks run in a fixed order, so with several faults the first wins: token, Content-Type and
// Accept, register password, X-Request-ID, register id in the path, then the empty-POST rule.
std::variant<Register*, CloudReply> FakeCloud::Impl::Authorize(const Matched& m, const ServerRequest& req,
                                                               const std::string& url) {
  auto auth = ValuesOf(req.headers, "Authorization");
  Register* r = nullptr;
  if (auth.size() == 1 && auth[0].rfind("Bearer ", 0) == 0) {
    std::string token = auth[0].substr(7);
    // Scans every register for the bearer token; registers that never logged in have empty tokens
    // and never match.
    for (const auto& candidate : ledger.registers()) {
      if (!candidate.token.empty() && candidate.token == token) r = ledger.ById(candidate.id);
    }
  }
  if (!r) return ErrorReply(401, "INVALID_TOKEN", "Token is not valid", url);
  for (const char* name : {"Content-Type", "Accept"}) {
    if (std::string bad = CheckHeader(req.headers, name, "application/json"); !bad.empty()) {
      return ErrorReply(400, "VALIDATION_ERROR", bad, url);
    }
  }
  auto pin = ValuesOf(req.headers, "cash-register-password");
  if (pin.size() != 1 || pin[0] != r->spec.pin) {
    return ErrorReply(400, "WRONG_PASSWORD", "Wrong cash register password", url);
  }
  auto ids = ValuesOf(req.headers, "X-Request-ID");
  if (ids.size() != 1 || !IsRequestId(ids[0])) {
    return ErrorReply(400, "VALIDATION_ERROR", "X-Request-ID must be sent once as an id", url);
  }
  // Only the register list is not bound to the token's register; any other path with another
  // register's id is refused.
  if (m.route != Route::kRegisterList && m.id != r->id) {
    return ErrorReply(400, "ACCESS_DENIED", "Access denied", url);
  }
  bool needs_empty_post = m.route == Route::kShiftClose || m.route == Route::kReprint;
  // Shift close and reprint need an empty body and a single Content-Length header of exactly "0".
  if (needs_empty_post && (req.body.size() != 0 || ValuesOf(req.headers, "Content-Length") != std::vector<std::string>{"0"})) {
    return ErrorReply(411, "VALIDATION_ERROR", "An empty POST must carry Content-Length: 0", url);
  }
  return r;
}

CloudReply FakeCloud::Impl::Serve(const Matched& m, const ServerRequest& req, const Target& target,
                                  std::string* plain) {
  const std::string url = target.path;
  if (m.route == Route::kLogin) return Login(req, target, plain);
  auto authorized = Authorize(m, req, url);
  if (auto* refusal = std::get_if<CloudReply>(&authorized)) return *refusal;
  Register& r = *std::get<Register*>(authorized);
  // Authorize has already checked that exactly one X-Request-ID is present, so front() has an
  // element.
  std::string request_id = ValuesOf(req.headers, "X-Request-ID").front();

  switch (m.route) {
    case Route::kRegisterList:
      return CloudReply{200, ledger.List()};
    case Route::kRegister:
      return CloudReply{200, ledger.Record(r)};
    case Route::kShiftClose:
      return ledger.CloseShift(r, m.number, url);
    case Route::kShiftReport:
      return ledger.ShiftReport(r, m.number, url);
    case Route::kReprint:
      return ledger.Reprint(r, m.number, url);
    case Route::kCash:
    case Route::kTicket: {
      bool ticket = m.route == Route::kTicket;
      // A ticket with a request id seen before on this register returns the earlier reply and
      // makes no new document; cash operations are not deduplicated.
      if (ticket) {
        if (const Document* earlier = ledger.FindByRequestId(r, request_id)) return CloudReply{200, earlier->reply};
      }
      auto body = ticket ? ReadTicketBody(req.body) : ReadCashBody(req.body);
      if (!body.ok()) return ErrorReply(400, "VALIDATION_ERROR", body.error().message(), url);
      return CloudReply{200, ledger.Enter(r, ticket ? "ticket" : "cash", std::move(*body), request_id)};
    }
    // Login returns before the switch, so this case only keeps the switch complete.
    case Route::kLogin:
      break;
  }
  return ErrorReply(404, "NOT_FOUND", "No such method", url);
}

FakeCloud::FakeCloud(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The server goes first so its callback, which holds a raw Impl pointer, cannot run while Impl is
// being destroyed.
FakeCloud::~FakeCloud() { impl_->server.reset(); }

Result<std::unique_ptr<FakeCloud>> FakeCloud::Start(Options options) {
  // The protocol schema must be registered before any request body is read.
  if (Error err = protocol::RegisterSchema()) return err;
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  auto ca = MakeCa("Fake cloud test CA");
  if (!ca.ok()) return ca.error();
  impl->ca = *ca;
  auto cert = MakeServerCert(impl->ca, impl->options.server_names);
  if (!cert.ok()) return cert.error();
  // The Impl keeps its address when the unique_ptr moves into FakeCloud, so `p` stays valid for
  // the server's life.
  Impl* p = impl.get();
  auto server = HttpsServer::Start(*cert, impl->options.port, [p](const ServerRequest& req) { return p->Handle(req); });
  if (!server.ok()) return server.error();
  impl->server = std::move(*server);
  return std::unique_ptr<FakeCloud>(new FakeCloud(std::move(impl)));
}

uint16_t FakeCloud::port() const { return impl_->server->port(); }

// Always the loopback IPv4 address and the API prefix, whatever server names the certificate
// carries.
std::string FakeCloud::BaseUrl() const {
  return "https://127.0.0.1:" + std::to_string(port()) + std::string(kApiPrefix);
}

const std::string& FakeCloud::api_key() const { return impl_->options.api_key; }

const std::string& FakeCloud::CaPem() const { return impl_->ca.cert_pem; }

// The stream is checked after close so that a failed flush also counts as a write error.
Error FakeCloud::WriteCaFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << impl_->ca.cert_pem;
  out.close();
  if (!out) return Error::New("cannot write " + path);
  return Error();
}

int FakeCloud::AddRegister(RegisterSpec spec) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->ledger.Add(std::move(spec));
}

void FakeCloud::SetOverlay(int id, Json overlay) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // An unknown id is ignored silently.
  if (Register* r = impl_->ledger.ById(id)) r->spec.overlay = std::move(overlay);
}

std::optional<RegisterView> FakeCloud::FindRegister(int id) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Register* r = impl_->ledger.ById(id);
  if (!r) return std::nullopt;
  return ViewOf(*r);
}

void FakeCloud::AddFault(Route route, Fault fault) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->AddFaultLocked(route, std::move(fault));
}

void FakeCloud::ClearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->faults.clear();
}

std::vector<RecordedRequest> FakeCloud::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Returns a copy taken under the lock, so the caller can read it while the server records more.
  return {impl_->requests.begin(), impl_->requests.end()};
}

void FakeCloud::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->requests.clear();
}

int FakeCloud::Connections() const { return impl_->server->connections(); }

}  // namespace verolin::fake_cloud
