/*
 * Gives the REST records their JSON forms and their decoders. ToJson builds replies as ordered
 * objects, so keys come out in the order written. Each decoder is a function-local static Record,
 * built once on its first call and returned by reference. A Record ties each JSON key to one
 * member and carries the record's name for its error texts.
 */
#include "service/structs/structs.h"

namespace verolin::structs {

using json::Member;
using json::Record;

nlohmann::ordered_json ToJson(const TicketOpenResponse& r) {
  // Example: Document 5 and Shift 2 give {"document":5,"shift":2}.
  return {{"document", r.Document}, {"shift", r.Shift}};
}

nlohmann::ordered_json ToJson(const TicketCloseResponse& r) {
  // The close reply reuses the keys document and shift for CheckNumber and ShiftNumber; the three
  // strings are written even when empty.
  return {{"document", r.CheckNumber},
          {"shift", r.ShiftNumber},
          {"shift_closing_check", r.ShiftClosingCheckNumber},
          {"url", r.URL},
          {"fiscal_sign", r.FiscalSign},
          {"date_time", r.DateTime}};
}

const json::Decoder<TicketOpen>& TicketOpenDecoder() {
  // The JSON keys differ from the member names (iin to BinIin, email to CustomerEmail, lang to
  // Language); a body must use these keys, apart from case.
  static const auto d = Record<TicketOpen>(
      "structs.TicketOpen", {Member("ticket_type", &TicketOpen::TicketType),
                             Member("iin", &TicketOpen::BinIin),
                             Member("email", &TicketOpen::CustomerEmail),
                             Member("phone", &TicketOpen::CustomerPhone),
                             Member("lang", &TicketOpen::Language)});
  return d;
}

const json::Decoder<TicketItem>& TicketItemDecoder() {
  // Keys are matched as spelled here, departament and offer_precent included; a body spelling them
  // otherwise is taken as having unknown members, which leaves Department and OfferPrecent
  // unchanged.
  static const auto d = Record<TicketItem>(
      "structs.TicketItem", {Member("name", &TicketItem::Name),
                             Member("tax", &TicketItem::Tax),
                             Member("price", &TicketItem::Price),
                             Member("quantity", &TicketItem::Quantity),
                             Member("departament", &TicketItem::Department),
                             Member("offer_precent", &TicketItem::OfferPrecent),
                             Member("offer_sum", &TicketItem::OfferSum),
                             Member("unit_code", &TicketItem::UnitCode),
                             Member("excise", &TicketItem::Excise),
                             Member("product_id", &TicketItem::ProductId),
                             Member("barcode", &TicketItem::Barcode)});
  return d;
}

const json::Decoder<TicketPay>& TicketPayDecoder() {
  static const auto d = Record<TicketPay>(
      "structs.TicketPay", {Member("cash", &TicketPay::Cash), Member("card", &TicketPay::Card),
                            Member("credit", &TicketPay::Credit),
                            Member("mobile", &TicketPay::Mobile)});
  return d;
}

const json::Decoder<Money>& MoneyDecoder() {
  // One member: a body without cash, or with cash null, leaves Cash as it was before decoding.
  static const auto d = Record<Money>("structs.Money", {Member("cash", &Money::Cash)});
  return d;
}

const json::Decoder<Text>& TextDecoder() {
  static const auto d = Record<Text>("structs.Text", {Member("print_text", &Text::PrintText)});
  return d;
}

const json::Decoder<Barcode>& BarcodeDecoder() {
  static const auto d = Record<Barcode>(
      "structs.Barcode", {Member("type", &Barcode::Type), Member("data", &Barcode::Data),
                          Member("pos", &Barcode::Pos), Member("scale", &Barcode::Scale),
                          Member("high", &Barcode::High),
                          Member("print_text", &Barcode::PrintText)});
  return d;
}

}  // namespace verolin::structs
