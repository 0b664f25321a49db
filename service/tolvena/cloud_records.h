/*
 * Declares the records the cloud replies with, each listing its members once in a static Visit
 * template. Because S may be the record or a const record, one list binds writable fields for
 * Reader and const ones for Writer. The key strings, matched case-folded, tie members to fields;
 * the order of the v calls is the order of keys written back. Nesting runs System, SystemEmbedded,
 * CashRegisterRoles, CashRegister, Data, then Service, Preferences and Configuration. The reader
 * creates each optional for an object and resets it on null.
 */
#pragma once
// The records the cloud answers in, read with ReadCloudRecord and written back with
// CloudRecordJson (cloud_json.h). Members of the kind "any" are Json (null when absent); nested
// records and lists are optional (null when absent).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/gofmt.h"
#include "service/tolvena/cloud_json.h"

namespace verolin::tolvena {

struct RegInfoKkm {
  std::string fns_kkm_id, serial_number;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    // The comma operator runs these calls left to right, which fixes the written key order.
    v("fnsKkmId", s.fns_kkm_id), v("serialNumber", s.serial_number);
  }
};

struct RegInfoOrg {
  std::string inn, title, address;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("inn", s.inn), v("title", s.title), v("address", s.address);
  }
};

struct Pos {
  std::string title, address;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("title", s.title), v("address", s.address);
  }
};

// Each of the three optionals is created only when its member is an object; another kind fails
// with type object.
struct RegInfo {
  std::optional<RegInfoKkm> kkm;
  std::optional<RegInfoOrg> org;
  std::optional<Pos> pos;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("kkm", s.kkm), v("org", s.org), v("pos", s.pos);
  }
};

struct TicketAdsInfo {
  std::string type, version;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("type", s.type), v("version", s.version);
  }
};

// In a ticketAds list, a null element is read as a default TicketAds rather than dropped.
struct TicketAds {
  std::optional<TicketAdsInfo> info;
  std::string text;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("info", s.info), v("text", s.text);
  }
};

struct Service {
  std::optional<RegInfo> reg_info;
  // An array member replaces the whole list, while null or absence leaves it empty.
  std::optional<std::vector<TicketAds>> ticket_ads;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("regInfo", s.reg_info), v("ticketAds", s.ticket_ads);
  }
};

struct PaymentTypes {
  // A member that is null or absent leaves these flags false; a number such as 1 fails the read.
  bool card = false, tare = false, credit = false;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("card", s.card), v("tare", s.tare), v("credit", s.credit);
  }
};

struct Preferences {
  bool buy_mode = false;
  std::string domain_type;
  bool simple_mode = false;
  std::optional<PaymentTypes> payment_types;
  std::string default_tax_type, default_item_name, default_item_type;
  // A fraction, text or a number beyond 32 bits here fails the read with the full dotted path.
  int32_t operation_total_limit = 0;
  std::string business_name_on_receipt;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("buyMode", s.buy_mode), v("domainType", s.domain_type), v("simpleMode", s.simple_mode),
        v("paymentTypes", s.payment_types), v("defaultTaxType", s.default_tax_type),
        v("defaultItemName", s.default_item_name), v("defaultItemType", s.default_item_type),
        v("operationTotalLimit", s.operation_total_limit),
        v("businessNameOnReceipt", s.business_name_on_receipt);
  }
};

struct Configuration {
  std::string name;
  bool tax_mode = false;
  std::string timezone, taxation_type;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("name", s.name), v("taxMode", s.tax_mode), v("timezone", s.timezone), v("taxationType", s.taxation_type);
  }
};

struct Data {
  std::optional<Service> service;
  std::optional<Preferences> preferences;
  std::optional<Configuration> configuration;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("service", s.service), v("preferences", s.preferences), v("configuration", s.configuration);
  }
};

// One cash register: the reply of GET "/crs/%d" and the element of the list of GET "/crs".
struct CashRegister {
  int32_t id = 0;
  std::string name, model, serial_number;
  int32_t year = 0;
  std::string status;
  // These must be RFC 3339 text. When absent they stay the zero time and are written back as
  // 0001-01-01T00:00:00Z.
  CloudTime create_date, registration_date;
  std::string registration_number, fdo, fdo_id, fdo_mode;
  int32_t shift_number = 0;
  bool shift_open = false;
  // These Json members take any kind, so a time without an offset does not fail here, unlike
  // create_date.
  Json shift_open_time, shift_close_time, shift_expire_time;
  bool shift_expired = false;
  int32_t shift_document_number = 0, shift_message_number = 0;
  std::optional<Data> data;
  std::optional<Pos> pos;
  Json offline_start_time, offline_expire_time, block_start_time, shift, deregistration_date;

  template <class S, class V>
  static void Visit(S& s, V& v) {
    // The order of these calls is the order of keys written back.
    v("id", s.id), v("name", s.name), v("model", s.model), v("serialNumber", s.serial_number),
        v("year", s.year), v("status", s.status), v("createDate", s.create_date),
        v("registrationDate", s.registration_date), v("registrationNumber", s.registration_number),
        v("fdo", s.fdo), v("fdoId", s.fdo_id), v("fdoMode", s.fdo_mode), v("shiftNumber", s.shift_number),
        v("shiftOpen", s.shift_open), v("shiftOpenTime", s.shift_open_time),
        v("shiftCloseTime", s.shift_close_time), v("shiftExpireTime", s.shift_expire_time),
        v("shiftExpired", s.shift_expired), v("shiftDocumentNumber", s.shift_document_number),
        v("shiftMessageNumber", s.shift_message_number), v("data", s.data), v("pos", s.pos),
        v("offlineStartTime", s.offline_start_time), v("offlineExpireTime", s.offline_expire_time),
        v("blockStartTime", s.block_start_time), v("shift", s.shift),
        v("deregistrationDate", s.deregistration_date);
  }
};

struct Organization {
  int32_t id = 0;
  std::string business_id, business_name, status;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("id", s.id), v("businessId", s.business_id), v("businessName", s.business_name), v("status", s.status);
  }
};

struct CashRegisterRoles {
  std::optional<CashRegister> cash_register;
  std::optional<Organization> roles;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("cashRegister", s.cash_register), v("roles", s.roles);
  }
};

struct SystemEmbedded {
  std::optional<std::vector<CashRegisterRoles>> user_cash_register_roles;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("userCashRegisterRoles", s.user_cash_register_roles);
  }
};

// The reply of GET "/crs".
struct System {
  std::optional<SystemEmbedded> embedded;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    // The leading underscore is part of the key the reply is matched against.
    v("_embedded", s.embedded);
  }
};

// The reply of the JSON login.
struct RespLogin {
  std::string serial_number;
  int32_t id = 0;
  std::string token;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("serialNumber", s.serial_number), v("id", s.id), v("token", s.token);
  }
};

// The body of a reply with status 400.
struct BadReuest {
  std::string code, message;
  // meta keeps whatever JSON value stands there, null when absent.
  Json meta;
  std::string url;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("code", s.code), v("message", s.message), v("meta", s.meta), v("url", s.url);
  }
  // meta goes through GoValueText, so null shows as <nil> and an object as map[...] with sorted
  // keys.
  std::string GoString() const { return Sprintf("{%v %v %v %v}", code, message, GoValueText(meta), url); }
};

struct Fdo {
  std::string code, name_kk, name_ru, url;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("code", s.code), v("nameKk", s.name_kk), v("nameRu", s.name_ru), v("url", s.url);
  }
};

// The reply of a registered receipt, a reprint and a cash operation.
struct TicketResponse {
  int32_t id = 0;
  std::string command, message_time;
  // These Json members accept any kind, so text, a number or an object here never fails the read.
  Json request_time, ticket_number, offline_ticket_number, qr_code;
  std::optional<Fdo> fdo;
  int32_t shift_number = 0, shift_document_number = 0, shift_message_number = 0;
  Json data;
  std::string status;
  bool cancelable = false;
  // operator_ carries a trailing underscore because operator is a C++ keyword; its key stays
  // "operator".
  Json cancelled_by, operator_, extra, error_type, error;
  std::string external_id;
  bool offline = false;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("id", s.id), v("command", s.command), v("messageTime", s.message_time), v("requestTime", s.request_time),
        v("ticketNumber", s.ticket_number), v("offlineTicketNumber", s.offline_ticket_number),
        v("qrCode", s.qr_code), v("fdo", s.fdo), v("shiftNumber", s.shift_number),
        v("shiftDocumentNumber", s.shift_document_number), v("shiftMessageNumber", s.shift_message_number),
        v("data", s.data), v("status", s.status), v("cancelable", s.cancelable),
        v("cancelledBy", s.cancelled_by), v("operator", s.operator_), v("extra", s.extra),
        v("errorType", s.error_type), v("error", s.error), v("externalId", s.external_id),
        v("offline", s.offline);
  }
};

// The reply of a shift close and of a shift report.
struct ShiftResponse {
  int32_t cash_register = 0, shift_number = 0;
  // open_time and close_time are strings, so a number there fails the read. last_time and
  // request_time are Json and accept anything.
  std::string open_time;
  Json last_time;
  std::string close_time;
  Json request_time;
  int32_t shift_ticket_number = 0, shift_document_number = 0, shift_message_number = 0;
  // Both flags stay false when their members are null or absent.
  bool open = false, offline = false;
  Json data, operator_;
  std::string status;
  template <class S, class V>
  static void Visit(S& s, V& v) {
    v("cashRegister", s.cash_register), v("shiftNumber", s.shift_number), v("openTime", s.open_time),
        v("lastTime", s.last_time), v("closeTime", s.close_time), v("requestTime", s.request_time),
        v("shiftTicketNumber", s.shift_ticket_number), v("shiftDocumentNumber", s.shift_document_number),
        v("shiftMessageNumber", s.shift_message_number), v("open", s.open), v("offline", s.offline),
        v("data", s.data), v("operator", s.operator_), v("status", s.status);
  }
};

}  // namespace verolin::tolvena
