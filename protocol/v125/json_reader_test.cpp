// Strict canonical JSON reading: what is accepted (shown by writing it back) and why the rest is
// refused.

#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>

#include "protocol/v125/common.pb.h"
#include "protocol/v125/protocol.h"
#include "protocol/v125/test_messages.h"

namespace verolin::protocol {
namespace {

// One table row: type is the full message name handed to NewMessage, and json is the input text.
struct ReadCase {
  std::string_view type;
  std::string json;
  // Accepts compares it with WriteJson's output, skipping the comparison when it is empty; Refuses
  // compares it with the error message.
  std::string_view want;  // the canonical form read back, or the error
};

// A zero Money in the writer's form, with the 64-bit bills quoted and the 32-bit coins bare.
constexpr std::string_view kZero = R"({"bills":"0","coins":0})";
// Used for both the dateTime and openShiftTime members of a report.
constexpr std::string_view kDateTime =
    R"({"date":{"year":2026,"month":1,"day":2},"time":{"hour":3,"minute":4}})";

// A ZXReport with the required members and the given extra ones (", ..." or "").
std::string Report(std::string_view extra) {
  // extra is spliced in before the closing brace, so it must start with a comma or be empty.
  return std::string(R"({"dateTime":)") + std::string(kDateTime) + R"(,"shiftNumber":1,"cashSum":)" +
         std::string(kZero) + R"(,"revenue":{"sum":)" + std::string(kZero) +
         R"(,"isNegative":false},"openShiftTime":)" + std::string(kDateTime) + std::string(extra) + "}";
}

// An empty message of the named type, built from empty text.
std::unique_ptr<google::protobuf::Message> NewMessage(std::string_view type) {
  return FromText(type, "");
}

TEST(JsonReader, Accepts) {
  // Integer fields take numbers and numeric strings alike. The largest uint64 and
  // 9007199254740993, which a double cannot hold exactly, keep every digit. Integral literals such
  // as 1e3, 5.0 and 50e-1 are accepted, and -0 reads as 0. Whitespace and member order are free,
  // null and [] leave a member unset, enum numbers come back as names, schema names come back as
  // JSON names, and URL-safe unpadded base64 comes back standard and padded.
  const ReadCase cases[] = {
      {"kkm.proto.Money", R"({"bills":"1500","coins":50})", R"({"bills":"1500","coins":50})"},
      {"kkm.proto.Money", R"({"bills":1500,"coins":"50"})", R"({"bills":"1500","coins":50})"},
      {"kkm.proto.Money", R"({"bills":18446744073709551615,"coins":0})",
       R"({"bills":"18446744073709551615","coins":0})"},
      {"kkm.proto.Money", R"({"bills":"18446744073709551615","coins":0})",
       R"({"bills":"18446744073709551615","coins":0})"},
      {"kkm.proto.Money", R"({"bills":9007199254740993,"coins":0})",
       R"({"bills":"9007199254740993","coins":0})"},
      {"kkm.proto.Money", R"({"bills":"1e3","coins":5.0})", R"({"bills":"1000","coins":5})"},
      {"kkm.proto.Money", R"({"bills":-0,"coins":50e-1})", R"({"bills":"0","coins":5})"},
      {"kkm.proto.Money", " \n\t{ \"coins\" : 0 , \"bills\" : \"1\" }\r\n ", R"({"bills":"1","coins":0})"},
      {"kkm.proto.Time", R"({"hour":1,"minute":2,"second":null})", R"({"hour":1,"minute":2})"},
      {"kkm.proto.BindedTaxation", R"({"type":"STS","taxes":null})", R"({"type":"STS"})"},
      {"kkm.proto.BindedTaxation", R"({"type":"STS","taxes":[]})", R"({"type":"STS"})"},
      {"kkm.proto.BindedTaxation", R"({"type":103,"taxes":[{"type":"VAT","percent":1}]})",
       R"({"type":"TRBP","taxes":[{"type":"VAT","percent":1}]})"},
      {"kkm.proto.TicketAdInfo", R"({"type":2,"version":"1"})", R"({"type":"TICKET_AD_POS","version":"1"})"},
      {"kkm.proto.ServiceRequest", R"({"nomenclature_version":5,"get_reg_info":true})",
       R"({"nomenclatureVersion":5,"getRegInfo":true})"},
      {"kkm.proto.ServiceRequest.SecurityStats.GeoPosition",
       R"({"latitude":-2147483648,"longitude":"2147483647"})",
       R"({"latitude":-2147483648,"longitude":2147483647})"},
      {"kkm.proto.ServiceResponse", "{}", "{}"},
      {"kkm.proto.ServiceRequest", R"({"securityStats":{}})", R"({"securityStats":{}})"},
      {"kkm.proto.TicketResponse", R"({"ticketNumber":"x","qrCode":"+/8="})",
       R"({"ticketNumber":"x","qrCode":"+/8="})"},
      {"kkm.proto.TicketResponse", R"({"ticketNumber":"x","qrCode":"-_8"})",
       R"({"ticketNumber":"x","qrCode":"+/8="})"},
      {"kkm.proto.TicketResponse", R"({"ticket_number":"","qr_code":""})", R"({"ticketNumber":"","qrCode":""})"},
      {"kkm.proto.KeyValuePair", R"({"key":"\u00e9\ud83d\ude00\n"})", "{\"key\":\"\xc3\xa9\xf0\x9f\x98\x80\\n\"}"},
      {"kkm.proto.AuthResponse", R"({"result":"RESULT_TYPE_OK","roles":["USER_ROLE_PAYMASTER",3]})",
       R"({"result":"RESULT_TYPE_OK","roles":["USER_ROLE_PAYMASTER","USER_ROLE_ADMINISTRATOR"]})"},
      {"kkm.proto.NomenclatureResponse", R"({"version":1,"result":"RESULT_TYPE_VERSION_IS_ACTUAL"})",
       R"({"version":1,"result":"RESULT_TYPE_VERSION_IS_ACTUAL"})"},
      {"kkm.proto.NomenclatureResponse.Element", R"({"type":"GROUP","title":"g","id":7,"parentGroupId":"8"})",
       R"({"type":"GROUP","title":"g","parentGroupId":"8","id":"7"})"},
      {"kkm.proto.TicketRequest.Item",
       R"({"type":"ITEM_TYPE_STORNO_COMMODITY","stornoCommodity":{"sectionCode":"1","quantity":0,)"
       R"("price":{"bills":"0","coins":0},"sum":{"bills":"0","coins":0}}})",
       R"({"type":"ITEM_TYPE_STORNO_COMMODITY","stornoCommodity":{"sectionCode":"1","quantity":0,)"
       R"("price":{"bills":"0","coins":0},"sum":{"bills":"0","coins":0}}})"},
      // An X report: no closing time, empty lists.
      {"kkm.proto.ZXReport", Report(R"(,"sections":[],"closeShiftTime":null)"), ""},
  };
  for (const ReadCase& c : cases) {
    auto message = NewMessage(c.type);
    Error err = ReadJson(c.json, message.get());
    // Stops at the first refused case, printing its type, input and error text.
    ASSERT_TRUE(err.ok()) << c.type << " " << c.json << ": " << err.text();
    // An empty want checks only that the input is accepted, as for the X report.
    if (c.want.empty()) continue;
    // Writing back normalises spelling, so this compares the stored values, not the input's form.
    EXPECT_EQ(WriteJson(*message).value(), c.want) << c.type << " " << c.json;
  }
}

// Each refusal is pinned to its exact message, including byte positions, field names and paths.
TEST(JsonReader, Refuses) {
  // An open Money with both members and a trailing comma; each case using it adds the one member
  // to be refused.
  const std::string money_with = R"({"bills":"1","coins":0,)";
  // The cases run from top-level values that are not objects, trailing content, NUL and byte-order
  // marks; through unknown and duplicate members (another letter case, a null first occurrence,
  // the other spelling); wrong kinds; integers out of range or beyond a double, as numbers or
  // strings; fractions; non-numeric strings; unknown enum names and numbers; and bad base64; to
  // required members left out or null, down to a nested list element.
  const ReadCase cases[] = {
      {"kkm.proto.Money", "[]", "expected a JSON object for kkm.proto.Money, got an array"},
      {"kkm.proto.Money", "null", "expected a JSON object for kkm.proto.Money, got null"},
      {"kkm.proto.Money", R"("x")", "expected a JSON object for kkm.proto.Money, got a string"},
      {"kkm.proto.Money", R"({"bills":"1","coins":0} {})",
       "unexpected content after the JSON object at byte 25"},
      {"kkm.proto.Money", R"({"bills":"1","coins":0}x)",
       "unexpected content after the JSON object at byte 24"},
      {"kkm.proto.Money", std::string(R"({"bills":"1","coins":0})") + '\0',
       "unexpected content after the JSON object at byte 24"},
      {"kkm.proto.Money", std::string(R"({"bills":"1","coins":0} )") + '\0' + R"({"bills":"2"})",
       "unexpected content after the JSON object at byte 25"},
      {"kkm.proto.Money", "\xEF\xBB\xBF" R"({"bills":"1","coins":0})",
       "malformed JSON: byte-order mark before the JSON object"},
      {"kkm.proto.Money", money_with + R"("cents":1})", R"(unknown field "cents" in kkm.proto.Money at $)"},
      {"kkm.proto.Money", R"({"bills":"1","Bills":"2","coins":0})",
       R"(unknown field "Bills" in kkm.proto.Money at $)"},
      {"kkm.proto.Money", R"({"bills":"1","bills":"2","coins":0})",
       "duplicate field kkm.proto.Money.bills at $.bills"},
      {"kkm.proto.Money", R"({"bills":null,"bills":"2","coins":0})",
       "duplicate field kkm.proto.Money.bills at $.bills"},
      {"kkm.proto.ServiceRequest", R"({"nomenclatureVersion":1,"nomenclature_version":2})",
       "duplicate field kkm.proto.ServiceRequest.nomenclature_version at $.nomenclature_version"},
      {"kkm.proto.MoneyPlacementRequest", R"({"dateTime":{}})",
       R"(unknown field "dateTime" in kkm.proto.MoneyPlacementRequest at $)"},
      {"kkm.proto.ZXReport", Report(R"(,"sections":[{"sectionCode":"1"},{"sectionCode":"2","operations":)"
                                    R"([{"operation":"OPERATION_SELL","count":1,"sum":{"bills":"1","coins":0,"x":1}}]}])"),
       R"(unknown field "x" in kkm.proto.Money at $.sections[1].operations[0].sum)"},
      {"kkm.proto.Money", R"({"bills":true,"coins":0})",
       "kkm.proto.Money.bills takes an integer number or numeric string, got a boolean at $.bills"},
      {"kkm.proto.Money", R"({"bills":["1"],"coins":0})",
       "kkm.proto.Money.bills takes an integer number or numeric string, got an array at $.bills"},
      {"kkm.proto.Money", R"({"bills":{},"coins":0})",
       "kkm.proto.Money.bills takes an integer number or numeric string, got an object at $.bills"},
      {"kkm.proto.ZXReport.Revenue", R"({"sum":{"bills":"1","coins":0},"isNegative":1})",
       "kkm.proto.ZXReport.Revenue.is_negative takes true or false, got a number at $.isNegative"},
      {"kkm.proto.ZXReport.Revenue", R"({"sum":{"bills":"1","coins":0},"isNegative":"true"})",
       "kkm.proto.ZXReport.Revenue.is_negative takes true or false, got a string at $.isNegative"},
      {"kkm.proto.KeyValuePair", R"({"key":5})", "kkm.proto.KeyValuePair.key takes a string, got a number at $.key"},
      {"kkm.proto.DateTime", R"({"date":"2026-01-01"})",
       "kkm.proto.DateTime.date takes an object, got a string at $.date"},
      {"kkm.proto.TicketResponse", R"({"ticketNumber":"1","qrCode":true})",
       "kkm.proto.TicketResponse.qr_code takes a base64 string, got a boolean at $.qrCode"},
      {"kkm.proto.TicketAdInfo", R"({"type":true})",
       "kkm.proto.TicketAdInfo.type takes a value name or number, got a boolean at $.type"},
      {"kkm.proto.BindedTaxation", R"({"type":"STS","taxes":{}})",
       "kkm.proto.BindedTaxation.taxes takes an array, got an object at $.taxes"},
      {"kkm.proto.BindedTaxation", R"({"type":"STS","taxes":[[]]})",
       "kkm.proto.BindedTaxation.taxes takes an object, got an array at $.taxes[0]"},
      {"kkm.proto.BindedTaxation", R"({"type":"STS","taxes":[{"type":"VAT","percent":1},null]})",
       "null element in kkm.proto.BindedTaxation.taxes at $.taxes[1]"},
      {"kkm.proto.Money", R"({"bills":"1","coins":4294967296})",
       "value 4294967296 out of range for kkm.proto.Money.coins at $.coins"},
      {"kkm.proto.Money", R"({"bills":"1","coins":-1})", "value -1 out of range for kkm.proto.Money.coins at $.coins"},
      {"kkm.proto.Money", R"({"bills":"18446744073709551616","coins":0})",
       "value 18446744073709551616 out of range for kkm.proto.Money.bills at $.bills"},
      {"kkm.proto.Money", R"({"bills":1e20,"coins":0})", "value 1e20 out of range for kkm.proto.Money.bills at $.bills"},
      {"kkm.proto.Money", R"({"bills":"-1","coins":0})", "value -1 out of range for kkm.proto.Money.bills at $.bills"},
      // Beyond a double's range, as a number and as a string alike.
      {"kkm.proto.Money", R"({"bills":1e400,"coins":0})", "value 1e400 out of range for kkm.proto.Money.bills at $.bills"},
      {"kkm.proto.Money", R"({"bills":"1e400","coins":0})", "value 1e400 out of range for kkm.proto.Money.bills at $.bills"},
      {"kkm.proto.Money", R"({"bills":"1","coins":-1e400})", "value -1e400 out of range for kkm.proto.Money.coins at $.coins"},
      {"kkm.proto.TicketRequest.Payment", R"({"type":1E+400})",
       "value 1E+400 out of range for kkm.proto.TicketRequest.Payment.type at $.type"},
      {"kkm.proto.AuthResponse", R"({"result":0,"roles":[1,1e400]})",
       "value 1e400 out of range for kkm.proto.AuthResponse.roles at $.roles[1]"},
      {"kkm.proto.KeyValuePair", R"({"key":1e400})", "kkm.proto.KeyValuePair.key takes a string, got a number at $.key"},
      {"kkm.proto.Money", "1e400", "expected a JSON object for kkm.proto.Money, got a number"},
      {"kkm.proto.ServiceRequest.SecurityStats.GeoPosition", R"({"latitude":2147483648})",
       "value 2147483648 out of range for kkm.proto.ServiceRequest.SecurityStats.GeoPosition.latitude at $.latitude"},
      {"kkm.proto.Money", R"({"bills":"1","coins":1.5})", "value 1.5 is not an integer for kkm.proto.Money.coins at $.coins"},
      {"kkm.proto.Money", R"({"bills":"1","coins":"1e-1"})",
       "value 1e-1 is not an integer for kkm.proto.Money.coins at $.coins"},
      {"kkm.proto.Money", R"({"bills":"12a","coins":0})", R"("12a" is not a number for kkm.proto.Money.bills at $.bills)"},
      {"kkm.proto.Money", R"({"bills":" 1","coins":0})", R"(" 1" is not a number for kkm.proto.Money.bills at $.bills)"},
      {"kkm.proto.Money", R"({"bills":"","coins":0})", R"("" is not a number for kkm.proto.Money.bills at $.bills)"},
      {"kkm.proto.TicketAdInfo", R"({"type":"TICKET_AD_NONE","version":"1"})",
       R"(unknown value "TICKET_AD_NONE" for kkm.proto.TicketAdTypeEnum at $.type)"},
      {"kkm.proto.TicketAdInfo", R"({"type":"ticket_ad_ofd","version":"1"})",
       R"(unknown value "ticket_ad_ofd" for kkm.proto.TicketAdTypeEnum at $.type)"},
      {"kkm.proto.TicketRequest.Payment", R"({"type":5,"sum":{"bills":"1","coins":0}})",
       "value 5 not in kkm.proto.PaymentTypeEnum at $.type"},
      {"kkm.proto.AuthResponse", R"({"result":0,"roles":[1,0]})", "value 0 not in kkm.proto.UserRoleEnum at $.roles[1]"},
      {"kkm.proto.TicketRequest.Payment", R"({"type":4294967296})",
       "value 4294967296 out of range for kkm.proto.TicketRequest.Payment.type at $.type"},
      {"kkm.proto.TicketResponse", R"({"ticketNumber":"1","qrCode":"!!!!"})",
       "invalid base64 for kkm.proto.TicketResponse.qr_code at $.qrCode"},
      {"kkm.proto.TicketResponse", R"({"ticketNumber":"1","qrCode":"A"})",
       "invalid base64 for kkm.proto.TicketResponse.qr_code at $.qrCode"},
      {"kkm.proto.Money", R"({"bills":"1"})", "missing required field kkm.proto.Money.coins at $.coins"},
      {"kkm.proto.Money", R"({"bills":"1","coins":null})", "missing required field kkm.proto.Money.coins at $.coins"},
      {"kkm.proto.ZXReport", R"({"dateTime":)" + std::string(kDateTime) + "}",
       "missing required field kkm.proto.ZXReport.shift_number at $.shiftNumber"},
      {"kkm.proto.Response", R"({"command":"COMMAND_TICKET"})",
       "missing required field kkm.proto.Response.result at $.result"},
      {"kkm.proto.ZXReport",
       Report(R"(,"ticketOperations":[{"operation":0,"ticketsTotalCount":1,"ticketsCount":1,)"
              R"("ticketsSum":{"bills":"1","coins":0},"payments":[{"payment":"PAYMENT_CASH","sum":)"
              R"({"bills":"1","coins":0}}],"offlineCount":0,"discountSum":{"bills":"0","coins":0},)"
              R"("markupSum":{"bills":"0","coins":0},"changeSum":{"bills":"0","coins":0}}])"),
       "missing required field kkm.proto.ZXReport.TicketOperation.Payment.count at "
       "$.ticketOperations[0].payments[0].count"},
  };
  for (const ReadCase& c : cases) {
    // A fresh message per row, so nothing carries over between cases.
    auto message = NewMessage(c.type);
    Error err = ReadJson(c.json, message.get());
    ASSERT_FALSE(err.ok()) << c.type << " " << c.json;
    EXPECT_EQ(err.message(), c.want) << c.type << " " << c.json;
  }
}

// nlohmann's own texts are not pinned here, only the prefixes the reader puts before them.
TEST(JsonReader, RefusesMalformedJson) {
  // Empty or blank input, an unclosed object, a trailing comma, single quotes, a raw invalid UTF-8
  // byte, a lone surrogate escape, a leading zero and a second closing brace, plus the NUL cases.
  const std::string cases[] = {
      "", "   ", "{", R"({"bills":"1",})", R"({"bills":'1'})", "{\"bills\":\"\xff\"}",
      R"({"bills":"\ud800"})", R"({"bills":01,"coins":0})", R"({"bills":1,"coins":0}})",
      // A NUL inside a text or before the closing brace.
      std::string(R"({"bills":"1)") + '\0' + R"(","coins":0})",
      std::string(R"({"bills":"1","coins":0)") + '\0' + "}",
  };
  for (const std::string& json : cases) {
    kkm::proto::Money message;
    Error err = ReadJson(json, &message);
    ASSERT_FALSE(err.ok()) << json;
    // A stray brace after a complete object ends in the trailing-content message, hence the second
    // prefix.
    EXPECT_TRUE(err.message().starts_with("malformed JSON: ") ||
                err.message().starts_with("unexpected content after the JSON object"))
        << json << ": " << err.message();
  }
}

// ReadJson replaces rather than merges: a second set beforehand does not survive an input without
// one.
TEST(JsonReader, ClearsTheTargetFirst) {
  kkm::proto::Time time;
  time.set_second(9);
  ASSERT_TRUE(ReadJson(R"({"hour":1,"minute":2})", &time).ok());
  EXPECT_FALSE(time.has_second());
}

// What we write we read back to an equal message, and the library reads it the same way.
TEST(JsonReader, RoundTripsTheRichSamples) {
  // RichSamples yields pairs of message type and text. Each sample is built, written, and read
  // back by both readers.
  for (const auto& [type, text] : RichSamples()) {
    auto original = FromText(type, text);
    Result<std::string> json = WriteJson(*original);
    ASSERT_TRUE(json.ok()) << type << ": " << json.error().text();
    auto ours = NewMessage(type);
    Error err = ReadJson(*json, ours.get());
    ASSERT_TRUE(err.ok()) << type << ": " << err.text();
    // Field-by-field equality shows the written JSON lost nothing.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*original, *ours)) << type;
    auto theirs = NewMessage(type);
    // The protobuf library's own JSON parser must accept the same text and build an equal message,
    // so the writer's output stays within what that parser reads.
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(*json, theirs.get()).ok()) << type;
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*original, *theirs)) << type;
  }
}

}  // namespace
}  // namespace verolin::protocol
