#pragma once
// REST request bodies and reply records, with their decoders and JSON forms. Decoding follows
// common/json_decode.h: keys exact or without regard to case, unknown members ignored, null
// leaves a field as it is, a member of the wrong kind fails with a text naming record, key and
// type. Texts are valid UTF-8 after decoding (invalid bytes become U+FFFD).

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_decode.h"
#include "service/structs/ticket.h"

namespace verolin::structs {

// Body of ticket/open.
struct TicketOpen {
  std::optional<std::string> TicketType;  // "ticket_type"; absent or null: none
  std::string BinIin;                     // "iin"
  std::string CustomerEmail;              // "email"
  std::string CustomerPhone;              // "phone"
  std::string Language;                   // "lang": "0" Russian, "1" Kazakh
};

// Body of cashInOut: positive deposits, negative withdraws.
struct Money {
  double Cash = 0;
};

// Body of printString.
struct Text {
  std::string PrintText;
};

// Body of barcode. Pos, Scale, High and PrintText are passed on but not printed.
struct Barcode {
  std::string Type;  // "ean8", "ean13", "code39" or "qr"
  std::string Data;
  int32_t Pos = 0;
  int32_t Scale = 0;
  int32_t High = 0;
  bool PrintText = false;
};

// The data of ticket/open: {"document","shift"}.
nlohmann::ordered_json ToJson(const TicketOpenResponse& r);
// The data of ticket/close: {"document","shift","shift_closing_check","url","fiscal_sign",
// "date_time"}, every key always present.
nlohmann::ordered_json ToJson(const TicketCloseResponse& r);

const json::Decoder<TicketOpen>& TicketOpenDecoder();
const json::Decoder<TicketItem>& TicketItemDecoder();
const json::Decoder<TicketPay>& TicketPayDecoder();
const json::Decoder<Money>& MoneyDecoder();
const json::Decoder<Text>& TextDecoder();
const json::Decoder<Barcode>& BarcodeDecoder();

}  // namespace verolin::structs
