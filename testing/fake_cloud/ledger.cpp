/*
 * Keeps the fake cloud's registers, shifts and documents, and builds the JSON records and replies
 * that the partner API returns. Add creates a register from its spec, and Record and List render
 * it with the spec's overlay merged in last. Enter registers a receipt or cash document, first
 * opening the next shift when none is open. CloseShift, ShiftReport and Reprint read or change
 * that state and report errors through ErrorReply. Times come from the local clock, while the
 * numbers that look fiscal are derived from ids by Digits.
 */
#include "testing/fake_cloud/ledger.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace verolin::fake_cloud {
namespace {

// The milliseconds are the epoch milliseconds modulo 1000, which is the part of the current second
// below whole seconds.
std::tm LocalNow(int* millis) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  *millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  // The reentrant form, unlike localtime, whose shared result buffer another thread could
  // overwrite.
  localtime_r(&t, &tm);
  return tm;
}

// Derives n steady digits from a seed: multiply, keep the result below 10^12, pad with leading
// zeros and keep the last n. For example, seed 1 gives 2654435761, so Digits(1, 8) is "54435761"
// and Digits(1, 2) is "61".
std::string Digits(uint64_t seed, size_t n) {
  std::string s = std::to_string(seed * 2654435761u % 1'000'000'000'000ull);
  while (s.size() < n) s.insert(0, "0");
  return s.substr(s.size() - n);
}

}  // namespace

// Every error reply has this shape: a code and a message, a null meta and the URL of the call.
CloudReply ErrorReply(int status, const std::string& code, const std::string& message,
                      const std::string& url) {
  return CloudReply{status, Json{{"code", code}, {"message", message}, {"meta", nullptr}, {"url", url}}};
}

// Local time to the millisecond, with no zone suffix.
std::string NowText() {
  int ms = 0;
  std::tm tm = LocalNow(&ms);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

Json NowDateTime() {
  int ms = 0;
  std::tm tm = LocalNow(&ms);
  return Json{{"date", {{"year", tm.tm_year + 1900}, {"month", tm.tm_mon + 1}, {"day", tm.tm_mday}}},
              {"time", {{"hour", tm.tm_hour}, {"minute", tm.tm_min}, {"second", tm.tm_sec}}}};
}

// The id is the count plus one, so registers added one after another get 1, 2 and 3. No serial
// check is done here; BySerial returns the first match.
int Ledger::Add(RegisterSpec spec) {
  struct Register r;
  r.id = static_cast<int>(registers_.size()) + 1;
  r.shift.number = spec.shift_number;
  r.shift.open = spec.shift_open;
  // A register that starts with its shift open gets its open time now, since the spec carries
  // none.
  if (r.shift.open) {
    r.shift.open_time = NowText();
    r.shift.open_date_time = NowDateTime();
  }
  r.shift_document_number = spec.shift_document_number;
  r.spec = std::move(spec);
  registers_.push_back(std::move(r));
  return registers_.back().id;
}

// A linear search that returns null when no register has the id; the pointer points into
// registers_.
Register* Ledger::ById(int id) {
  for (auto& r : registers_) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

Register* Ledger::BySerial(const std::string& serial) {
  for (auto& r : registers_) {
    if (r.spec.serial_number == serial) return &r;
  }
  return nullptr;
}

// Built again on each call from the spec and the live shift, so changes to the overlay or the
// shift show up in the next reply.
Json Ledger::Record(const Register& r) const {
  const RegisterSpec& s = r.spec;
  // The FNS id, INN and registration number end in digits derived from the id, so they differ from
  // register to register.
  Json reg_info = {
      {"kkm", {{"fnsKkmId", "0101" + Digits(r.id, 8)}, {"serialNumber", s.serial_number}}},
      {"org", {{"inn", "1234567890" + Digits(r.id, 2)}, {"title", "ТОО \"Тестовая организация\""},
               {"address", "г. Алматы, ул. Абая, 1"}}},
      {"pos", {{"title", "Магазин №1"}, {"address", "г. Алматы, ул. Абая, 1"}}}};
  Json preferences = {{"buyMode", s.buy_mode},
                      {"domainType", s.domain_type},
                      {"simpleMode", false},
                      {"paymentTypes", {{"card", s.card_payments}, {"tare", false}, {"credit", false}}},
                      {"defaultTaxType", "NO_VAT"},
                      {"defaultItemName", s.default_item_name},
                      {"defaultItemType", s.default_item_type},
                      {"operationTotalLimit", s.operation_total_limit},
                      {"businessNameOnReceipt", "ТОО \"Тестовая организация\""}};
  Json configuration = {{"name", "default"}, {"taxMode", true}, {"timezone", "Asia/Almaty"},
                        {"taxationType", s.taxation_type}};
  Json record = {
      {"id", r.id},
      {"name", s.name},
      {"model", "Tolvena Cloud"},
      {"serialNumber", s.serial_number},
      {"year", 2024},
      {"status", "ACTIVE"},
      {"createDate", "2024-01-15T09:00:00Z"},
      {"registrationDate", "2024-01-16T09:00:00+05:00"},
      {"registrationNumber", "6100" + Digits(r.id, 8)},
      {"fdo", "KAZAKHTELECOM"},
      {"fdoId", "1"},
      {"fdoMode", "ONLINE"},
      {"shiftNumber", r.shift.number},
      {"shiftOpen", r.shift.open},
      {"shiftOpenTime", r.shift.open ? Json(r.shift.open_time) : Json(nullptr)},
      {"shiftCloseTime", r.shift.close_time.empty() ? Json(nullptr) : Json(r.shift.close_time)},
      {"shiftExpireTime", nullptr},
      {"shiftExpired", false},
      {"shiftDocumentNumber", r.shift_document_number},
      {"shiftMessageNumber", r.shift_document_number},
      {"data", {{"service", {{"regInfo", reg_info}, {"ticketAds", Json::array()}}},
                {"preferences", preferences},
                {"configuration", configuration}}},
      {"pos", {{"title", "Магазин №1"}, {"address", "г. Алматы, ул. Абая, 1"}}},
      {"offlineStartTime", nullptr},
      {"offlineExpireTime", nullptr},
      {"blockStartTime", nullptr},
      {"shift", nullptr},
      {"deregistrationDate", nullptr},
  };
  // An RFC 7386 merge: a null member in the overlay deletes that member of the record, objects
  // merge, and any other value replaces the old one.
  if (!s.overlay.is_null()) record.merge_patch(s.overlay);
  return record;
}

// Each register appears under _embedded.userCashRegisterRoles, wrapped with a role record that
// reuses its id.
Json Ledger::List() const {
  Json roles = Json::array();
  for (const auto& r : registers_) {
    roles.push_back({{"cashRegister", Record(r)},
                     {"roles", {{"id", r.id}, {"businessId", "B" + std::to_string(r.id)},
                                {"businessName", "ТОО \"Тестовая организация\""}, {"status", "ACTIVE"}}}});
  }
  return Json{{"_embedded", {{"userCashRegisterRoles", roles}}}};
}

// Only tickets are matched; a cash document with the same request id is not found.
const Document* Ledger::FindByRequestId(const Register& r, const std::string& request_id) const {
  for (const auto& d : r.documents) {
    if (d.kind == "ticket" && d.request_id == request_id) return &d;
  }
  return nullptr;
}

Json Ledger::Enter(Register& r, const std::string& kind, Json body, const std::string& request_id) {
  // With no open shift, the next one opens here. For example, a register added with shift 7 closed
  // gets shift 8, and this document becomes its document 1. The start sums are copied from the
  // running totals before this document adds to them.
  if (!r.shift.open) {
    int next = r.shift.number + 1;
    // Resetting the whole Shift also clears the previous close time and close date.
    r.shift = Shift{};
    r.shift.number = r.spec.shift_number = next;
    r.shift.open = true;
    r.shift.open_time = NowText();
    r.shift.open_date_time = NowDateTime();
    r.shift.start_sums = r.non_nullable_sums;
    r.shift_document_number = 0;
  }
  ++r.shift_document_number;
  // Document ids count across all registers, not per register.
  int id = next_document_id_++;
  bool ticket = kind == "ticket";
  // A 10-digit fiscal sign derived from the document id; only tickets carry it and the QR link
  // built from it.
  std::string fiscal_sign = Digits(static_cast<uint64_t>(id) * 7919, 10);
  std::string time = NowText();
  Json reply = {
      {"id", id},
      {"command", ticket ? "COMMAND_TICKET" : "COMMAND_MONEY_PLACEMENT"},
      {"messageTime", time},
      {"requestTime", time},
      {"ticketNumber", ticket ? Json(fiscal_sign) : Json(nullptr)},
      {"offlineTicketNumber", nullptr},
      {"qrCode", ticket ? Json("https://consumer.fake-ofd.test/?i=" + fiscal_sign + "&f=" +
                               Record(r)["registrationNumber"].get<std::string>() + "&t=" + time)
                        : Json(nullptr)},
      {"fdo", {{"code", "KAZAKHTELECOM"}, {"nameKk", "Қазақтелеком АҚ"}, {"nameRu", "АО Казахтелеком"},
               {"url", "consumer.fake-ofd.test"}}},
      {"shiftNumber", r.shift.number},
      {"shiftDocumentNumber", r.shift_document_number},
      {"shiftMessageNumber", r.shift_document_number},
      {"data", {{ticket ? "ticket" : "moneyPlacement", body}}},
      {"status", "SUCCESS"},
      {"cancelable", ticket},
      {"cancelledBy", nullptr},
      {"operator", nullptr},
      {"extra", nullptr},
      {"errorType", nullptr},
      {"error", nullptr},
      {"externalId", request_id},
      {"offline", false},
  };
  // Only a ticket that has both amounts and operation adds to the running totals, keyed by its
  // operation; a cash document never does.
  if (ticket && body.contains("amounts") && body.contains("operation")) {
    r.non_nullable_sums[body["operation"].get<std::string>()] += CentsOf(body["amounts"]["total"]);
  }
  // The stored reply is what Reprint returns later, so a reprint repeats it exactly.
  r.documents.push_back(Document{kind, r.shift.number, r.shift_document_number, request_id, body, reply});
  return reply;
}

// closing chooses between the Z form (close time set, open false, CLOSED) and the X form; the
// report data comes from the same shift in both cases.
Json Ledger::BuildShiftResponse(const Register& r, bool closing) const {
  return Json{{"cashRegister", r.id},
              {"shiftNumber", r.shift.number},
              {"openTime", r.shift.open_time},
              {"lastTime", NowText()},
              {"closeTime", closing ? Json(r.shift.close_time) : Json(nullptr)},
              {"requestTime", NowText()},
              {"shiftTicketNumber", r.shift_document_number},
              {"shiftDocumentNumber", r.shift_document_number},
              {"shiftMessageNumber", r.shift_document_number},
              {"open", !closing},
              {"offline", false},
              {"data", BuildZxReport(r, closing)},
              {"operator", nullptr},
              {"status", closing ? "CLOSED" : "OPEN"}};
}

CloudReply Ledger::CloseShift(Register& r, int number, const std::string& url) {
  // A closed shift, or any number other than the current one, is refused, so a second close of the
  // same shift gets 400.
  if (!r.shift.open || number != r.shift.number) {
    return ErrorReply(400, "CASH_REGISTER_SHOULD_HAVE_SHIFT_OPEN", "Shift is not open", url);
  }
  // The close time is set before the reply is built, because the reply reads it.
  r.shift.close_time = NowText();
  r.shift.close_date_time = NowDateTime();
  Json reply = BuildShiftResponse(r, true);
  // shift.number stays on the closed shift, so the next document opens number + 1, and Reprint
  // still finds this shift's documents until then.
  r.shift.open = false;
  r.spec.shift_number = r.shift.number;
  // Stored so that later reports of this shift return the same Z reply instead of a rebuilt one.
  r.closed_reports[r.shift.number] = reply;
  return CloudReply{200, reply};
}

CloudReply Ledger::ShiftReport(const Register& r, int number, const std::string& url) const {
  // The stored Z report of a closed shift is checked first.
  if (auto it = r.closed_reports.find(number); it != r.closed_reports.end()) return CloudReply{200, it->second};
  // An open shift is reported only once it holds a document; an empty shift answers 404.
  if (r.shift.open && number == r.shift.number && r.shift_document_number > 0) {
    return CloudReply{200, BuildShiftResponse(r, false)};
  }
  return ErrorReply(404, "NOT_FOUND", "Shift not found", url);
}

CloudReply Ledger::Reprint(const Register& r, int number, const std::string& url) const {
  // Searched newest first, and only within the current shift, because document numbers start again
  // in each shift.
  for (auto it = r.documents.rbegin(); it != r.documents.rend(); ++it) {
    if (it->shift_number == r.shift.number && it->number == number) return CloudReply{200, it->reply};
  }
  return ErrorReply(404, "NOT_FOUND", "Ticket not found", url);
}

}  // namespace verolin::fake_cloud
