// The REST request bodies as the handlers read them: the first byte picks the route, the rest
// is the body. Buffered routes decode the whole body while it is read and log it masked; streamed
// ones decode the first value. What decodes must give texts that write out as JSON.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz/fuzz_check.h"
#include "service/handler/body.h"
#include "service/structs/settings_json.h"
#include "service/structs/structs.h"

namespace {

namespace json = verolin::json;
namespace structs = verolin::structs;

void Dumps(const nlohmann::ordered_json& value) {
  value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

// The body handed out in pieces of one to seven bytes, so that values cross the reads' edges.
json::ReadFn Pieces(std::string_view body) {
  return [body, pos = size_t{0}](char* buf, size_t cap) mutable -> verolin::Result<size_t> {
    const size_t n = std::min({cap, 1 + pos % 7, body.size() - pos});
    std::memcpy(buf, body.data() + pos, n);
    pos += n;
    return n;
  };
}

// ticket/open, addItem, close, printString and barcode: the whole body, decoded while it is read
// and logged masked, as the handlers do; the record and the failure are those of the whole text.
template <typename T>
void Buffered(std::string_view body, const json::Decoder<T>& decoder, T& record) {
  verolin::handler::BodyLog log(Pieces(body));
  const verolin::Error err =
      json::DecodeParsed([&log](json::ValueSink& sink) { return log.Parse(sink); }, decoder, record);
  const std::optional<std::string> line = log.Line();
  verolin::fuzz::Require(line.has_value(), "a body read whole has no log line");
  verolin::fuzz::Require(line->size() <= verolin::handler::kBodyLogLimit + sizeof(" (18446744073709551615 bytes)"),
                         "the body's log line holds more than its limit");
  T whole;
  verolin::fuzz::Require(json::Unmarshal(body, decoder, whole).text() == err.text(),
                         "decoding while reading failed otherwise than decoding the text");
}

template <typename T>
void Buffered(std::string_view body, const json::Decoder<T>& decoder) {
  T record;
  Buffered(body, decoder, record);
}

// cashInOut and the settings calls: the first JSON value of the body.
template <typename T>
verolin::Error Streamed(std::string_view body, const json::Decoder<T>& decoder, T& record) {
  return json::DecodeFirst(Pieces(body), decoder, record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body = verolin::fuzz::AsText(data + 1, size - 1);
  switch (data[0] % 8) {
    case 0: {
      structs::TicketOpen open;
      Buffered(body, structs::TicketOpenDecoder(), open);
      Dumps({open.TicketType.value_or(""), open.BinIin, open.CustomerEmail, open.CustomerPhone, open.Language});
      break;
    }
    case 1: Buffered(body, structs::TicketItemDecoder()); break;
    case 2: Buffered(body, structs::TicketPayDecoder()); break;
    case 3: {
      structs::Money money;
      Streamed(body, structs::MoneyDecoder(), money);
      break;
    }
    case 4: Buffered(body, structs::TextDecoder()); break;
    case 5: Buffered(body, structs::BarcodeDecoder()); break;
    case 6: {
      verolin::config::Cfg cfg;
      if (!Streamed(body, structs::EcrDecoder(), cfg.Ecr)) Dumps(structs::CfgJson(cfg));
      break;
    }
    default: {
      verolin::config::Cfg cfg;
      cfg.Printer = structs::ZeroPrinter();
      if (!Streamed(body, structs::PrinterDecoder(), cfg.Printer)) Dumps(structs::CfgJson(cfg));
      break;
    }
  }
  return 0;
}
