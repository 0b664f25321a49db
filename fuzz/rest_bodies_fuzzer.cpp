// The REST request bodies as the handlers read them: the first byte picks the route, the rest
// is the body. Buffered routes decode the whole text and log it masked; streamed ones decode the
// first value. What decodes must give texts that write out as JSON.

#include <cstring>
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

// ticket/open, addItem, close, printString and barcode: the whole body, logged masked.
template <typename T>
void Buffered(std::string_view body, const json::Decoder<T>& decoder) {
  verolin::handler::BodyForLog(body);
  T record;
  json::Unmarshal(body, decoder, record);
}

// cashInOut and the settings calls: the first JSON value of the body.
template <typename T>
verolin::Error Streamed(std::string_view body, const json::Decoder<T>& decoder, T& record) {
  size_t pos = 0;
  json::ReadFn read = [&](char* buf, size_t cap) -> verolin::Result<size_t> {
    const size_t n = std::min(cap, body.size() - pos);
    std::memcpy(buf, body.data() + pos, n);
    pos += n;
    return n;
  };
  return json::DecodeFirst(read, decoder, record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body = verolin::fuzz::AsText(data + 1, size - 1);
  switch (data[0] % 8) {
    case 0: {
      structs::TicketOpen open;
      if (!json::Unmarshal(body, structs::TicketOpenDecoder(), open)) {
        Dumps({open.TicketType.value_or(""), open.BinIin, open.CustomerEmail, open.CustomerPhone, open.Language});
      }
      verolin::handler::BodyForLog(body);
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
