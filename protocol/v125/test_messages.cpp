/*
 * Builds protobuf messages from their text form for tests, and supplies sample texts to build them
 * from. FromText looks the full type name up, makes an empty instance from the generated factory's
 * prototype and parses the text into it. RichSamples pairs full type names with texts meant to go
 * straight to FromText. Problems are reported as non-fatal gtest failures, so the calling test
 * keeps running and must check what it gets back.
 */
#include "protocol/v125/test_messages.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>

#include "protocol/v125/protocol.h"

namespace verolin::protocol {

std::unique_ptr<google::protobuf::Message> FromText(std::string_view type, std::string_view text) {
  const google::protobuf::Descriptor* descriptor = FindMessageType(type);
  // An unknown type name gives nullptr, not an empty message, so callers must check before
  // dereferencing.
  if (descriptor == nullptr) {
    ADD_FAILURE() << "no message type " << type;
    return nullptr;
  }
  // The generated factory only knows types compiled into this binary. New() gives a fresh mutable
  // instance that the unique_ptr owns.
  std::unique_ptr<google::protobuf::Message> message(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
  google::protobuf::TextFormat::Parser parser;
  // Lets a text leave required fields unset without the parse failing, so samples can hold only
  // the fields a test cares about.
  parser.AllowPartialMessage(true);
  // ParseFromString takes a std::string, hence the copy of the view. On a parse failure the text
  // is added to the failure report, and the message is still returned rather than nullptr.
  EXPECT_TRUE(parser.ParseFromString(std::string(text), message.get())) << text;
  return message;
}

// The string_views point into string literals, which have static storage, so they stay valid after
// the return. The texts reach range edges such as 18446744073709551615, the largest unsigned
// 64-bit value, and the 32-bit minimum and maximum. They also hold escaped quotes, newlines and
// tabs, non-ASCII text, empty strings, repeated fields, enums and auxiliary entries with no value.
std::vector<std::pair<std::string_view, std::string_view>> RichSamples() {
  return {
      {"kkm.proto.TicketRequest", R"pb(
        operation: OPERATION_SELL
        date_time { date { year: 2026 month: 12 day: 15 } time { hour: 10 minute: 5 second: 0 } }
        operator { code: 0 }
        domain { type: DOMAIN_TAXI taxi { car_number: "A 123 BC" is_order: false current_fee { bills: 0 coins: 0 } } }
        items {
          type: ITEM_TYPE_COMMODITY
          commodity {
            code: 18446744073709551615 name: "Хлеб \"белый\"\n" section_code: "1" quantity: 1500
            price { bills: 100 coins: 0 } sum { bills: 150 coins: 0 }
            taxes { tax_type: 100 taxation_type: 0 percent: 12000 sum { bills: 16 coins: 7 } is_in_total_sum: true }
            excise_stamp: "" auxiliary { key: "UNIT_TYPE" value: "PIECE" } auxiliary { key: "DISCOUNT" }
            product_id: "p-1" barcode: "4600000000000"
          }
        }
        items { type: ITEM_TYPE_DISCOUNT discount { name: "скидка" sum { bills: 10 coins: 50 } } }
        items {
          type: ITEM_TYPE_STORNO_COMMODITY
          storno_commodity { section_code: "2" quantity: 0 price { bills: 1 coins: 1 } sum { bills: 0 coins: 0 } }
        }
        items { type: ITEM_TYPE_STORNO_MARKUP storno_markup { sum { bills: 1 coins: 0 } } }
        payments { type: PAYMENT_CASH sum { bills: 200 coins: 0 } }
        payments { type: PAYMENT_MOBILE sum { bills: 0 coins: 99 } }
        amounts { total { bills: 139 coins: 50 } taken { bills: 200 coins: 0 } change { bills: 60 coins: 50 }
                  markup { sum { bills: 0 coins: 1 } auxiliary { key: "k" value: "" } } }
        extension_options { customer_email: "" customer_phone: "+7 700" customer_iin_or_bin: "123456789012" }
        offline_ticket_number: 4294967295
        printed_ticket: "\t<tab> & \x01"
        ad_infos { type: TICKET_AD_INFO version: 9007199254740993 }
        shift_document_number: 0
        printed_document_number: 12345678901234567
      )pb"},
      {"kkm.proto.ZXReport", R"pb(
        date_time { date { year: 2026 month: 1 day: 2 } time { hour: 23 minute: 59 } }
        shift_number: 7
        sections { section_code: "1" operations { operation: OPERATION_SELL count: 2 sum { bills: 10 coins: 0 } } }
        taxes { tax_type: 100 percent: 12000 operations { operation: OPERATION_SELL_RETURN turnover { bills: 1 coins: 0 }
                sum { bills: 0 coins: 11 } turnover_without_tax { bills: 0 coins: 89 } } }
        ticket_operations { operation: OPERATION_BUY tickets_total_count: 3 tickets_count: 1 tickets_sum { bills: 5 coins: 0 }
                            payments { payment: PAYMENT_CARD sum { bills: 5 coins: 0 } count: 1 }
                            offline_count: 0 discount_sum { bills: 0 coins: 0 } markup_sum { bills: 0 coins: 0 }
                            change_sum { bills: 0 coins: 0 } }
        money_placements { operation: MONEY_PLACEMENT_WITHDRAWAL operations_total_count: 1 operations_count: 0
                           operations_sum { bills: 0 coins: 0 } offline_count: 0 }
        annulled_tickets { annulled_tickets_total_count: 0 annulled_tickets_count: 0 }
        cash_sum { bills: 1000000 coins: 0 }
        revenue { sum { bills: 3 coins: 0 } is_negative: true }
        open_shift_time { date { year: 2026 month: 1 day: 2 } time { hour: 0 minute: 0 second: 0 } }
        checksum: "abc"
      )pb"},
      {"kkm.proto.Request", R"pb(
        command: COMMAND_INFO
        service {
          comm_quality { avg_connect_time: 0 }
          security_stats { geo_position { latitude: -2147483648 longitude: 2147483647 } }
          ticket_ad_infos { type: TICKET_AD_OFD version: 0 }
          get_binded_taxation: true marker: 1
          software_information { module_infos { name: "m" version: "1" device_info { } extended_info { key: "x" } } }
          reg_info { kkm { fns_kkm_id: "1" } org { taxation_type: 103 } }
          auxiliary { key: "a" value: "b" }
        }
        auth { login: "l" password: "p" }
      )pb"},
      {"kkm.proto.Response", R"pb(
        command: COMMAND_RESERVED
        result { result_code: 255 result_text: "" }
        ticket { ticket_number: "ff" qr_code: "\000\377\376binary" }
        nomenclature { version: 2 result: RESULT_TYPE_NO_VERSION
                       elements { type: ITEM title: "t" parent_group_id: 0 id: 18446744073709551615
                                  item { purchase_price { bills: 1 coins: 0 } sell_price { bills: 2 coins: 0 }
                                         taxes { taxation_type: 100 tax_type: 100 tax_percent: 12 }
                                         measure_fractional: false } } }
        service { binded_taxation { type: TRBP taxes { type: VAT percent: 12000 } } auxiliary { key: "z" } }
        auth { result: RESULT_TYPE_OK roles: USER_ROLE_PAYMASTER roles: USER_ROLE_ADMINISTRATOR }
      )pb"},
  };
}

}  // namespace verolin::protocol
