// Admin routes of the fake cloud under "/admin/", for end-to-end tests that drive the program
// from outside: create registers, set faults, read what was sent. Not recorded as API calls.

#include "testing/fake_cloud/admin.h"

#include "testing/fake_cloud/cloud_impl.h"

namespace verolin::fake_cloud {
namespace {

// Every admin reply is JSON with the given status and a single Content-Type header.
ServerReply Reply(int status, const Json& body) {
  ServerReply out;
  out.status = status;
  out.headers = {{"Content-Type", "application/json"}};
  out.body = body.dump();
  return out;
}

// Admin refusals are all 400, with the message under "error".
ServerReply Bad(const std::string& message) { return Reply(400, Json{{"error", message}}); }

Json DocumentJson(const Document& d) {
  return Json{{"kind", d.kind},     {"shiftNumber", d.shift_number}, {"number", d.number},
              {"requestId", d.request_id}, {"body", d.body},        {"reply", d.reply}};
}

// Headers become an array of [name, value] pairs, so repeated headers and their order survive;
// status is what Handle recorded for the reply.
Json RequestJson(const RecordedRequest& r) {
  Json headers = Json::array();
  for (const auto& [k, v] : r.headers) headers.push_back(Json::array({k, v}));
  return Json{{"method", r.method}, {"target", r.target}, {"headers", headers}, {"body", r.body},
              {"status", r.status}};
}

Json ViewJson(const RegisterView& v) {
  Json docs = Json::array();
  for (const auto& d : v.documents) docs.push_back(DocumentJson(d));
  return Json{{"id", v.id},
              {"serialNumber", v.serial_number},
              {"token", v.token},
              {"shiftNumber", v.shift_number},
              {"shiftOpen", v.shift_open},
              {"shiftDocumentNumber", v.shift_document_number},
              {"documents", docs}};
}

}  // namespace

// A missing or wrongly typed required key makes at() or get() throw; the catch below turns that
// into an error carrying the JSON library's message.
Result<RegisterSpec> RegisterSpecFromJson(const Json& j) {
  if (!j.is_object()) return Error::New("register: a JSON object is needed");
  try {
    RegisterSpec s;
    s.serial_number = j.at("serialNumber").get<std::string>();
    s.password = j.at("password").get<std::string>();
    s.pin = j.at("pin").get<std::string>();
    // Each optional key falls back to the field's current value in a default RegisterSpec, so an
    // absent key leaves the default; a present key of the wrong type still throws.
    s.name = j.value("name", s.name);
    s.shift_number = j.value("shiftNumber", s.shift_number);
    s.shift_open = j.value("shiftOpen", s.shift_open);
    s.shift_document_number = j.value("shiftDocumentNumber", s.shift_document_number);
    s.buy_mode = j.value("buyMode", s.buy_mode);
    s.card_payments = j.value("cardPayments", s.card_payments);
    s.domain_type = j.value("domainType", s.domain_type);
    s.default_item_name = j.value("defaultItemName", s.default_item_name);
    s.default_item_type = j.value("defaultItemType", s.default_item_type);
    s.operation_total_limit = j.value("operationTotalLimit", s.operation_total_limit);
    s.taxation_type = j.value("taxationType", s.taxation_type);
    // The overlay is kept as whatever JSON was sent, with no check of its shape.
    if (j.contains("overlay")) s.overlay = j["overlay"];
    return s;
  } catch (const Json::exception& e) {
    return Error::New(std::string("register: ") + e.what());
  }
}

Result<std::pair<Route, Fault>> FaultFromJson(const Json& j) {
  if (!j.is_object()) return Error::New("fault: a JSON object is needed");
  try {
    auto route = RouteByName(j.at("route").get<std::string>());
    if (!route) return Error::New("fault: unknown route");
    Fault f;
    // Kind defaults to "reply"; an unknown kind is refused before any other field is read.
    auto kind = FaultKindByName(j.value("kind", std::string("reply")));
    if (!kind) return Error::New("fault: unknown kind");
    f.kind = *kind;
    f.status = j.value("status", f.status);
    f.body = j.value("body", f.body);
    f.content_type = j.value("contentType", f.content_type);
    if (j.contains("patch")) f.patch = j["patch"];
    // delayMs is in milliseconds and defaults to 0.
    f.delay = std::chrono::milliseconds(j.value("delayMs", 0));
    f.location = j.value("location", f.location);
    f.times = j.value("times", f.times);
    return std::make_pair(*route, f);
  } catch (const Json::exception& e) {
    return Error::New(std::string("fault: ") + e.what());
  }
}

// Runs with mu held, as Handle calls it; the first segment is "admin", so seg[1] names the
// resource and seg[2] a register id.
ServerReply FakeCloud::Impl::HandleAdmin(const ServerRequest& req, const Target& target) {
  const auto& seg = target.segments;  // "admin", ...
  const std::string& method = req.method;
  // Parsing with exceptions off returns a discarded value on bad JSON instead of throwing; the
  // From-JSON readers then refuse it as not an object.
  auto body = [&] { return Json::parse(req.body, nullptr, false); };

  if (seg.size() == 2 && seg[1] == "registers" && method == "POST") {
    auto spec = RegisterSpecFromJson(body());
    if (!spec.ok()) return Bad(spec.error().message());
    // Serial numbers must stay unique because the partner login finds registers by serial.
    if (ledger.BySerial(spec->serial_number)) return Bad("register: serial number is taken");
    return Reply(200, Json{{"id", ledger.Add(std::move(*spec))}});
  }
  int id = 0;
  // Only a decimal third segment is taken as an id; anything else falls through to the checks
  // below and ends at the 404.
  if (seg.size() >= 3 && seg[1] == "registers" && ParseDecimal(seg[2], &id)) {
    Register* r = ledger.ById(id);
    if (!r) return Reply(404, Json{{"error", "no such register"}});
    if (seg.size() == 3 && method == "GET") return Reply(200, ViewJson(ViewOf(*r)));
    if (seg.size() == 4 && seg[3] == "overlay" && method == "POST") {
      r->spec.overlay = body();
      return Reply(200, Json::object());
    }
  }
  if (seg.size() == 2 && seg[1] == "faults" && method == "POST") {
    auto fault = FaultFromJson(body());
    if (!fault.ok()) return Bad(fault.error().message());
    // The locked variant is used because mu is already held here.
    AddFaultLocked(fault->first, fault->second);
    return Reply(200, Json::object());
  }
  if (seg.size() == 2 && seg[1] == "faults" && method == "DELETE") {
    // Removes every fault of every route, including ones with uses left.
    faults.clear();
    return Reply(200, Json::object());
  }
  if (seg.size() == 2 && seg[1] == "requests" && method == "GET") {
    Json list = Json::array();
    for (const auto& r : requests) list.push_back(RequestJson(r));
    return Reply(200, list);
  }
  if (seg.size() == 2 && seg[1] == "requests" && method == "DELETE") {
    requests.clear();
    return Reply(200, Json::object());
  }
  // Unknown admin paths and wrong methods on known paths both end here with 404.
  return Reply(404, Json{{"error", "no such admin route"}});
}

}  // namespace verolin::fake_cloud
