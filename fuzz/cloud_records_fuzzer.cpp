// The lenient readers of the cloud's JSON records. The first byte picks the record (or the
// error reply path, or a bare time text), the rest is the body. A read may fail but must leave
// a record that writes back as JSON.

#include <string>

#include "fuzz/fuzz_check.h"
#include "service/tolvena/cloud_records.h"
#include "service/tolvena/tolvena.h"

namespace {

namespace tv = verolin::tolvena;
using verolin::fuzz::Require;

template <typename T>
void ReadAndWrite(std::string_view body, const char* name) {
  T record;
  tv::ReadCloudRecord(body, name, &record);
  tv::CloudRecordJson(record).dump();
}

// A time that parses must print as a text that parses to the same print.
void TimeRoundTrip(std::string_view text) {
  verolin::Result<tv::CloudTime> t = tv::CloudTime::Parse(text);
  if (!t.ok()) return;
  const std::string printed = t->Text();
  verolin::Result<tv::CloudTime> again = tv::CloudTime::Parse(printed);
  Require(again.ok(), "a printed time does not parse");
  Require(again->Text() == printed, "a printed time reads back as another time");
  Require(again->IsZero() == t->IsZero(), "a printed time changes whether it is zero");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body = verolin::fuzz::AsText(data + 1, size - 1);
  switch (data[0] % 9) {
    case 0: ReadAndWrite<tv::CashRegister>(body, "CashRegister"); break;
    case 1: ReadAndWrite<tv::System>(body, "System"); break;
    case 2: ReadAndWrite<tv::RespLogin>(body, "respLogin"); break;
    case 3: ReadAndWrite<tv::TicketResponse>(body, "TicketResponse"); break;
    case 4: ReadAndWrite<tv::ShiftResponse>(body, "ShiftResponse"); break;
    case 5: {
      tv::BadReuest record;
      tv::ReadCloudRecord(body, "BadReuest", &record);
      record.GoString();
      tv::GetErrorString(record);
      break;
    }
    case 6: tv::parserResponse(body, 400, verolin::Error(), "secret"); break;
    case 7: {
      verolin::Result<tv::Json> parsed = tv::cloud_json_detail::ParseBody(body);
      if (parsed.ok()) tv::GoValueText(*parsed), tv::AnyText(*parsed);
      break;
    }
    default: TimeRoundTrip(body); break;
  }
  return 0;
}
