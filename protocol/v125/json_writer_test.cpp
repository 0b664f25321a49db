// Canonical JSON writing: what is written, and what is refused before anything is written.

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "protocol/v125/auth.pb.h"
#include "protocol/v125/protocol.h"
#include "protocol/v125/test_messages.h"
#include "protocol/v125/ticket.pb.h"

namespace verolin::protocol {
namespace {

// One table row shared by both writer tests: a message given by type name and text, and the
// outcome expected from WriteJson.
struct WriteCase {
  // Full protobuf name, with the package and any enclosing messages, as in
  // "kkm.proto.TicketRequest.Item".
  std::string_view type;
  std::string text;  // the message in the protobuf text form
  // The exact JSON expected on success; the refusal test reuses this member for the exact error
  // message instead.
  std::string_view json;
};

TEST(JsonWriter, WritesTheCanonicalForm) {
  const WriteCase cases[] = {
      {"kkm.proto.Money", "bills: 0 coins: 0", R"({"bills":"0","coins":0})"},
      {"kkm.proto.Money", "bills: 1500 coins: 50", R"({"bills":"1500","coins":50})"},
      {"kkm.proto.TicketRequest.ExtensionOptions", R"(customer_email: "")", R"({"customerEmail":""})"},
      {"kkm.proto.TicketRequest.ExtensionOptions", "", "{}"},
      {"kkm.proto.BindedTaxation", "type: TRBP", R"({"type":"TRBP"})"},
      {"kkm.proto.ServiceRequest", "security_stats {}", R"({"securityStats":{}})"},
      {"kkm.proto.ServiceRequest", "", "{}"},
      {"kkm.proto.ServiceResponse", "", "{}"},
      {"kkm.proto.Request", "command: COMMAND_SYSTEM", R"({"command":"COMMAND_SYSTEM"})"},
      {"kkm.proto.MoneyPlacementRequest",
       "datetime { date { year: 2026 month: 12 day: 15 } time { hour: 9 minute: 5 second: 7 } } "
       "operation: MONEY_PLACEMENT_WITHDRAWAL sum { bills: 250 coins: 5 }",
       R"({"datetime":{"date":{"year":2026,"month":12,"day":15},"time":{"hour":9,"minute":5,)"
       R"("second":7}},"operation":"MONEY_PLACEMENT_WITHDRAWAL","sum":{"bills":"250","coins":5}})"},
      {"kkm.proto.ServiceRequest",
       "security_stats { geo_position { latitude: -5 longitude: 7 } } marker: 18446744073709551615 "
       "auxiliary { key: \"a\" }",
       R"({"securityStats":{"geoPosition":{"latitude":-5,"longitude":7}},)"
       R"("marker":"18446744073709551615","auxiliary":[{"key":"a"}]})"},
      {"kkm.proto.ServiceResponse", "auxiliary { key: \"a\" value: \"\" }",
       R"({"auxiliary":[{"key":"a","value":""}]})"},
      {"kkm.proto.AuthResponse", "result: RESULT_TYPE_OK roles: USER_ROLE_PAYMASTER roles: USER_ROLE_ADMINISTRATOR",
       R"({"result":"RESULT_TYPE_OK","roles":["USER_ROLE_PAYMASTER","USER_ROLE_ADMINISTRATOR"]})"},
      {"kkm.proto.TicketResponse", R"(ticket_number: "a\"b\\c\n\001\177é/" qr_code: "\000\377ab")",
       "{\"ticketNumber\":\"a\\\"b\\\\c\\n\\u0001\x7f\xc3\xa9/\",\"qrCode\":\"AP9hYg==\"}"},
      // The kind of a position is not tied to the field that carries it.
      {"kkm.proto.TicketRequest.Item", "type: ITEM_TYPE_DISCOUNT", R"({"type":"ITEM_TYPE_DISCOUNT"})"},
      {"kkm.proto.TicketRequest.Tax",
       "tax_type: 100 taxation_type: 103 percent: 12000 sum { bills: 1 coins: 2 } is_in_total_sum: false",
       R"({"taxType":100,"taxationType":103,"percent":12000,"sum":{"bills":"1","coins":2},)"
       R"("isInTotalSum":false})"},
  };
  // Every row takes the same path: text form to message, then WriteJson.
  for (const WriteCase& c : cases) {
    auto message = FromText(c.type, c.text);
    Result<std::string> json = WriteJson(*message);
    // ASSERT ends the whole test at the first row that fails to write, printing the row and the
    // error text.
    ASSERT_TRUE(json.ok()) << c.type << " " << c.text << ": " << json.error().text();
    // Compared as raw strings, so member order, whitespace and escaping must match byte for byte.
    EXPECT_EQ(*json, c.json) << c.type << " " << c.text;
  }
}

// Expected errors name the field by its schema name but give the path in JSON names with
// zero-based list indexes, so items[1] is the second item.
TEST(JsonWriter, RefusesIncompleteOrInvalidMessages) {
  // Ticket head shared by the cases below; the second case shows that amounts is what the writer
  // reports missing from it.
  constexpr std::string_view kTicket =
      "operation: OPERATION_SELL "
      "date_time { date { year: 2026 month: 1 day: 1 } time { hour: 1 minute: 1 } } "
      "operator { code: 0 } domain { type: DOMAIN_TRADING } ";
  // Adding amounts lets each later case fail on exactly the part appended to it.
  const std::string ticket_items = std::string(kTicket) + "amounts { total { bills: 0 coins: 0 } } ";
  // In the items case the first item, which has only a type, passes, and the error points at index
  // 1. In the Modifier case the repeated key "k" is not refused; only the bad value of the second
  // pair is.
  const WriteCase cases[] = {
      {"kkm.proto.Money", "bills: 1", "missing required field kkm.proto.Money.coins at $.coins"},
      {"kkm.proto.TicketRequest", std::string(kTicket),
       "missing required field kkm.proto.TicketRequest.amounts at $.amounts"},
      {"kkm.proto.TicketRequest", "operation: OPERATION_SELL date_time { date { year: 1 month: 1 day: 1 } time { minute: 1 } }",
       "missing required field kkm.proto.Time.hour at $.dateTime.time.hour"},
      {"kkm.proto.TicketRequest", "date_time {}",
       "missing required field kkm.proto.TicketRequest.operation at $.operation"},
      {"kkm.proto.TicketRequest",
       ticket_items + "items { type: ITEM_TYPE_COMMODITY } items { commodity {} }",
       "missing required field kkm.proto.TicketRequest.Item.type at $.items[1].type"},
      {"kkm.proto.TicketRequest",
       ticket_items +
           "items { type: ITEM_TYPE_COMMODITY commodity { section_code: \"1\" quantity: 1 "
           "sum { bills: 1 coins: 0 } } }",
       "missing required field kkm.proto.TicketRequest.Item.Commodity.price at "
       "$.items[0].commodity.price"},
      {"kkm.proto.TicketRequest",
       ticket_items + "taxes { tax_type: 100 percent: 0 sum { bills: 0 coins: 0 } }",
       "missing required field kkm.proto.TicketRequest.Tax.is_in_total_sum at $.taxes[0].isInTotalSum"},
      {"kkm.proto.TicketRequest", ticket_items + "payments { type: PAYMENT_CARD }",
       "missing required field kkm.proto.TicketRequest.Payment.sum at $.payments[0].sum"},
      {"kkm.proto.Response", "command: COMMAND_TICKET",
       "missing required field kkm.proto.Response.result at $.result"},
      {"kkm.proto.ServiceRequest", "comm_quality { avg_ping: 1 }",
       "missing required field kkm.proto.ServiceRequest.CommQuality.avg_connect_time at "
       "$.commQuality.avgConnectTime"},
      {"kkm.proto.BindedTaxation", "taxes { type: VAT percent: 1 }",
       "missing required field kkm.proto.BindedTaxation.type at $.type"},
      {"kkm.proto.KeyValuePair", "key: \"\\377\"", "invalid UTF-8 in field kkm.proto.KeyValuePair.key at $.key"},
      {"kkm.proto.TicketRequest.Modifier",
       "sum { bills: 1 coins: 0 } auxiliary { key: \"k\" } auxiliary { key: \"k\" value: \"\\355\\240\\200\" }",
       "invalid UTF-8 in field kkm.proto.KeyValuePair.value at $.auxiliary[1].value"},
      // Completeness is checked before the texts.
      {"kkm.proto.KeyValuePair", "value: \"\\377\"", "missing required field kkm.proto.KeyValuePair.key at $.key"},
  };
  for (const WriteCase& c : cases) {
    auto message = FromText(c.type, c.text);
    Result<std::string> json = WriteJson(*message);
    ASSERT_FALSE(json.ok()) << c.type << " " << c.text << " wrote " << *json;
    // Only the error's message is compared, and exactly, so the wording, the full field name and
    // the path all count.
    EXPECT_EQ(json.error().message(), c.json) << c.type << " " << c.text;
  }
}

// A number the enumeration does not name is refused, not written under a made-up name. A list
// takes any number in every build; a setter stores one only where assertions are off.
TEST(JsonWriter, RefusesAnEnumerationNumberWithoutAName) {
  // A message whose role list holds one named value followed by a number the enumeration lacks.
  kkm::proto::AuthResponse roles;
  roles.set_result(kkm::proto::AuthResponse::RESULT_TYPE_OK);
  roles.add_roles(kkm::proto::USER_ROLE_PAYMASTER);
  // The repeated field's raw Add takes a plain int, so 0 goes in unchecked; the error expects it
  // at $.roles[1].
  roles.mutable_roles()->Add(0);
  struct Case {
    const google::protobuf::Message* message;
    std::string_view want;
  };
  // A vector rather than an array, so the release-only case can be appended below.
  std::vector<Case> cases = {
      {&roles, "value 0 not in kkm.proto.UserRoleEnum for field kkm.proto.AuthResponse.roles at $.roles[1]"},
  };
#ifdef NDEBUG
  kkm::proto::TicketRequest::Payment payment;
  // 7 has no name in PaymentTypeEnum, as EnumValueName(payment, 7) shows in the schema test.
  payment.set_type(static_cast<kkm::proto::PaymentTypeEnum>(7));
  // Both required Money fields are set, so the payment is complete and its type is the only thing
  // left to refuse.
  payment.mutable_sum()->set_bills(1);
  payment.mutable_sum()->set_coins(0);
  cases.push_back({&payment,
                   "value 7 not in kkm.proto.PaymentTypeEnum for field kkm.proto.TicketRequest.Payment.type at $.type"});
#endif
  for (const Case& c : cases) {
    // Written straight from the built messages, with no text form in between.
    Result<std::string> json = WriteJson(*c.message);
    ASSERT_FALSE(json.ok()) << c.message->GetTypeName() << " wrote " << *json;
    EXPECT_EQ(json.error().message(), c.want);
  }
}

// The library's writer serves as an oracle on complete, valid messages: same members, same order.
TEST(JsonWriter, AgreesWithTheLibraryOnValidMessages) {
  // Each sample is a type name and a text, parsed as in the other tests and expected to be
  // complete and valid.
  for (const auto& [type, text] : RichSamples()) {
    auto message = FromText(type, text);
    Result<std::string> ours = WriteJson(*message);
    ASSERT_TRUE(ours.ok()) << type << ": " << ours.error().text();
    std::string theirs;
    // The library writer with default options; its text may differ from ours in spacing and
    // escaping.
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(*message, &theirs).ok());
    // Parsing both sides into ordered_json compares values and member order while ignoring spacing
    // and escape choices.
    EXPECT_EQ(nlohmann::ordered_json::parse(*ours), nlohmann::ordered_json::parse(theirs)) << type;
    // Our text must be a single line; the library's output is not checked for this.
    EXPECT_EQ(ours->find_first_of("\n\r"), std::string::npos) << "one line";
  }
}

}  // namespace
}  // namespace verolin::protocol
