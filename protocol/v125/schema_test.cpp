// The schema as the program holds it: files, imports, declarations, enumeration tables.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/v125/common.pb.h"
#include "protocol/v125/protocol.h"
#include "protocol/v125/ticket.pb.h"

namespace verolin::protocol {
namespace {

namespace pb = google::protobuf;

// Registers the schema once for the whole suite, before any lookup runs.
class SchemaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(RegisterSchema().ok()); }
};

// Calls visit for every message type declared in file, nested ones included.
void ForEachMessage(const pb::FileDescriptor* file,
                    const std::function<void(const pb::Descriptor*)>& visit) {
  // Recursive through the std::function it captures by reference; each type is visited before its
  // nested types, depth first.
  std::function<void(const pb::Descriptor*)> walk = [&](const pb::Descriptor* type) {
    visit(type);
    for (int i = 0; i < type->nested_type_count(); ++i) walk(type->nested_type(i));
  };
  // Only top-level types start a walk; nested ones are reached through walk itself.
  for (int i = 0; i < file->message_type_count(); ++i) walk(file->message_type(i));
}

// Enumerations declared at file level plus those nested in any message. auth.proto has none at
// file level and one inside AuthResponse, giving 1.
int EnumCount(const pb::FileDescriptor* file) {
  int count = file->enum_type_count();
  ForEachMessage(file, [&](const pb::Descriptor* type) { count += type->enum_type_count(); });
  return count;
}

// Checks each file's imports in order, its message count with nesting, its enumeration count, and
// that it has no services or extensions.
TEST_F(SchemaTest, FilesWithImportsAndCounts) {
  struct Expected {
    std::string file;
    std::vector<std::string> imports;
    int messages;
    int enums;
  };
  const std::vector<Expected> files = {
      {"auth.proto", {"common.proto"}, 2, 1},
      {"common.proto", {}, 8, 5},
      {"message.proto",
       {"common.proto", "ticket.proto", "report.proto", "nomenclature.proto", "service.proto",
        "auth.proto"},
       3,
       2},
      {"nomenclature.proto", {"common.proto"}, 5, 2},
      {"reginfo.proto", {}, 3, 0},
      {"report.proto", {"common.proto", "ticket.proto"}, 15, 2},
      {"service.proto", {"common.proto", "reginfo.proto", "taxation.proto"}, 11, 0},
      {"taxation.proto", {"common.proto"}, 2, 2},
      {"ticket.proto", {"common.proto", "taxation.proto"}, 15, 1},
  };
  int messages = 0;
  int enums = 0;
  // Keeps the table in step with kSchemaFiles, so a file added there must be listed here too.
  ASSERT_EQ(std::size(kSchemaFiles), files.size());
  for (const Expected& want : files) {
    const pb::FileDescriptor* file = FindSchemaFile(want.file);
    ASSERT_NE(file, nullptr) << want.file;
    EXPECT_EQ(file->package(), "kkm.proto");
    // proto2 is the syntax that has required fields, which the writer's completeness checks rely
    // on.
    EXPECT_EQ(file->syntax(), pb::FileDescriptor::SYNTAX_PROTO2);
    EXPECT_EQ(file->options().optimize_for(), pb::FileOptions::SPEED);
    std::vector<std::string> imports;
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    // Compared as vectors, so the order of imports matters, not just the set.
    EXPECT_EQ(imports, want.imports) << want.file;
    int file_messages = 0;
    ForEachMessage(file, [&](const pb::Descriptor*) { ++file_messages; });
    EXPECT_EQ(file_messages, want.messages) << want.file;
    EXPECT_EQ(EnumCount(file), want.enums) << want.file;
    EXPECT_EQ(file->service_count(), 0);
    EXPECT_EQ(file->extension_count(), 0);
    messages += file_messages;
    enums += EnumCount(file);
  }
  // Sums of the table: 2+8+3+5+3+15+11+2+15 messages and 1+5+2+2+0+2+0+2+1 enumerations.
  EXPECT_EQ(messages, 64);
  EXPECT_EQ(enums, 15);
}

// Every declaration by full name, with its place in its file (top-level index, then nested ones).
TEST_F(SchemaTest, EveryDeclarationByFullName) {
  // A name relative to the package, and its index path: the position in the file, then the
  // position within each enclosing message.
  struct Declaration {
    std::string name;
    std::vector<int> path;
  };
  const std::vector<Declaration> messages = {
      {"AuthRequest", {0}},
      {"AuthResponse", {1}},
      {"Date", {0}},
      {"Time", {1}},
      {"DateTime", {2}},
      {"Money", {3}},
      {"TicketAdInfo", {4}},
      {"TicketAd", {5}},
      {"KeyValuePair", {6}},
      {"Operator", {7}},
      {"Result", {0}},
      {"Request", {1}},
      {"Response", {2}},
      {"NomenclatureRequest", {0}},
      {"NomenclatureResponse", {1}},
      {"NomenclatureResponse.Tax", {1, 0}},
      {"NomenclatureResponse.Item", {1, 1}},
      {"NomenclatureResponse.Element", {1, 2}},
      {"KkmRegInfo", {0}},
      {"PosRegInfo", {1}},
      {"OrgRegInfo", {2}},
      {"CloseShiftRequest", {0}},
      {"MoneyPlacementRequest", {1}},
      {"ZXReport", {2}},
      {"ZXReport.Operation", {2, 0}},
      {"ZXReport.Section", {2, 1}},
      {"ZXReport.Tax", {2, 2}},
      {"ZXReport.Tax.TaxOperation", {2, 2, 0}},
      {"ZXReport.NonNullableSum", {2, 3}},
      {"ZXReport.TicketOperation", {2, 4}},
      {"ZXReport.TicketOperation.Payment", {2, 4, 0}},
      {"ZXReport.MoneyPlacement", {2, 5}},
      {"ZXReport.AnnulledTickets", {2, 6}},
      {"ZXReport.Revenue", {2, 7}},
      {"ReportRequest", {3}},
      {"ReportResponse", {4}},
      {"ServiceRequest", {0}},
      {"ServiceRequest.CommQuality", {0, 0}},
      {"ServiceRequest.SecurityStats", {0, 1}},
      {"ServiceRequest.SecurityStats.GeoPosition", {0, 1, 0}},
      {"ServiceRequest.OfflinePeriod", {0, 2}},
      {"ServiceRequest.RegInfo", {0, 3}},
      {"ServiceRequest.SoftwareInformation", {0, 4}},
      {"ServiceRequest.SoftwareInformation.ModuleInformation", {0, 4, 0}},
      {"ServiceRequest.SoftwareInformation.ModuleInformation.DeviceInformation", {0, 4, 0, 0}},
      {"ServiceResponse", {1}},
      {"ServiceResponse.RegInfo", {1, 0}},
      {"BindedTaxation", {0}},
      {"BindedTaxation.BindedTax", {0, 0}},
      {"TicketRequest", {0}},
      {"TicketRequest.Tax", {0, 0}},
      {"TicketRequest.Modifier", {0, 1}},
      {"TicketRequest.Item", {0, 2}},
      {"TicketRequest.Item.Commodity", {0, 2, 0}},
      {"TicketRequest.Item.StornoCommodity", {0, 2, 1}},
      {"TicketRequest.Domain", {0, 3}},
      {"TicketRequest.Domain.Services", {0, 3, 0}},
      {"TicketRequest.Domain.GasOil", {0, 3, 1}},
      {"TicketRequest.Domain.Taxi", {0, 3, 2}},
      {"TicketRequest.Domain.Parking", {0, 3, 3}},
      {"TicketRequest.ExtensionOptions", {0, 4}},
      {"TicketRequest.Payment", {0, 5}},
      {"TicketRequest.Amounts", {0, 6}},
      {"TicketResponse", {1}},
  };
  // Matches the 64 counted per file in the test above.
  ASSERT_EQ(messages.size(), 64u);
  for (const Declaration& want : messages) {
    const pb::Descriptor* type = FindMessageType("kkm.proto." + want.name);
    ASSERT_NE(type, nullptr) << want.name;
    std::vector<int> path;
    // Climbs through the containing types, prepending each index, so ZXReport.Tax.TaxOperation
    // yields 2, 2, 0.
    for (const pb::Descriptor* t = type; t != nullptr; t = t->containing_type()) {
      path.insert(path.begin(), t->index());
    }
    // A path alone does not identify a file: AuthRequest and Date both have {0}.
    EXPECT_EQ(path, want.path) << want.name;
  }
  const std::vector<Declaration> enums = {
      {"AuthResponse.ResultTypeEnum", {1, 0}},
      {"DomainTypeEnum", {0}},
      {"OperationTypeEnum", {1}},
      {"PaymentTypeEnum", {2}},
      {"UserRoleEnum", {3}},
      {"TicketAdTypeEnum", {4}},
      {"CommandTypeEnum", {0}},
      {"ResultTypeEnum", {1}},
      {"NomenclatureResponse.ElementTypeEnum", {1, 0}},
      {"NomenclatureResponse.NomenclatureResultTypeEnum", {1, 1}},
      {"MoneyPlacementEnum", {0}},
      {"ReportTypeEnum", {1}},
      {"TaxTypeEnum", {0}},
      {"TaxationTypeEnum", {1}},
      {"TicketRequest.Item.ItemTypeEnum", {0, 2, 0}},
  };
  for (const Declaration& want : enums) {
    const pb::EnumDescriptor* type = FindEnumType("kkm.proto." + want.name);
    ASSERT_NE(type, nullptr) << want.name;
    // Starts with the enumeration's own index within its message or file, then prepends the
    // enclosing messages, so TicketRequest.Item.ItemTypeEnum yields 0, 2, 0.
    std::vector<int> path = {type->index()};
    for (const pb::Descriptor* t = type->containing_type(); t != nullptr; t = t->containing_type()) {
      path.insert(path.begin(), t->index());
    }
    EXPECT_EQ(path, want.path) << want.name;
  }
  // An unknown name yields nullptr.
  EXPECT_EQ(FindMessageType("kkm.proto.Nothing"), nullptr);
  // Lookups are per kind: a message name is not found as an enumeration.
  EXPECT_EQ(FindEnumType("kkm.proto.Money"), nullptr);
}

// The codec walks fields in declaration order and relies on it being number order.
TEST_F(SchemaTest, FieldsAreDeclaredInNumberOrder) {
  for (std::string_view name : kSchemaFiles) {
    ForEachMessage(FindSchemaFile(name), [](const pb::Descriptor* type) {
      // Starts at 1 so that each field is compared with the one before; strict order also rules
      // out equal numbers.
      for (int i = 1; i < type->field_count(); ++i) {
        EXPECT_LT(type->field(i - 1)->number(), type->field(i)->number()) << type->full_name();
      }
    });
  }
}

// Messages whose numbering has gaps, and the labels and types the JSON form depends on most.
TEST_F(SchemaTest, FieldNumbersWithGaps) {
  // Numbers in declaration order. The missing ones, such as 11 in TicketRequest or 13 to 59 in
  // ServiceRequest, are simply absent from the schema.
  const std::vector<std::pair<std::string, std::vector<int>>> cases = {
      {"TicketRequest", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16}},
      {"ServiceRequest", {1, 3, 4, 5, 6, 7, 8, 9, 11, 12, 60}},
      {"ServiceResponse", {1, 2, 3, 30}},
      {"NomenclatureResponse.Element", {1, 3, 4, 5, 6}},
      {"NomenclatureResponse.Item", {1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const auto& [name, numbers] : cases) {
    const pb::Descriptor* type = FindMessageType("kkm.proto." + name);
    ASSERT_NE(type, nullptr) << name;
    std::vector<int> got;
    for (int i = 0; i < type->field_count(); ++i) got.push_back(type->field(i)->number());
    EXPECT_EQ(got, numbers) << name;
  }
  const pb::Descriptor* money = FindMessageType("kkm.proto.Money");
  // bills is uint64, which is why the writer quotes it ("1500") while coins stays a number.
  EXPECT_EQ(money->FindFieldByName("bills")->type(), pb::FieldDescriptor::TYPE_UINT64);
  EXPECT_TRUE(money->FindFieldByName("bills")->is_required());
  const pb::Descriptor* placement = FindMessageType("kkm.proto.MoneyPlacementRequest");
  // A name without underscores keeps its spelling as the JSON name, while fns_kkm_id turns
  // camelCase.
  EXPECT_EQ(placement->FindFieldByName("datetime")->json_name(), "datetime");
  const pb::Descriptor* kkm = FindMessageType("kkm.proto.KkmRegInfo");
  EXPECT_EQ(kkm->FindFieldByName("fns_kkm_id")->json_name(), "fnsKkmId");
}

TEST_F(SchemaTest, EnumerationLookups) {
  const pb::EnumDescriptor* domain = FindEnumType("kkm.proto.DomainTypeEnum");
  const pb::EnumDescriptor* payment = FindEnumType("kkm.proto.PaymentTypeEnum");
  const pb::EnumDescriptor* result = FindEnumType("kkm.proto.ResultTypeEnum");
  // Only the full value name matches; the bare suffix, the empty name and a lower-case spelling
  // all miss.
  EXPECT_EQ(EnumValueNumber(domain, "DOMAIN_TAXI"), 4);
  EXPECT_EQ(EnumValueNumber(domain, "TAXI"), std::nullopt);
  EXPECT_EQ(EnumValueNumber(domain, ""), std::nullopt);
  EXPECT_EQ(EnumValueNumber(domain, "domain_taxi"), std::nullopt);
  EXPECT_EQ(EnumValueName(payment, 4), "PAYMENT_MOBILE");
  // 7 has no name, so EnumValueText falls back to decimal; the same holds for negative numbers.
  EXPECT_EQ(EnumValueName(payment, 7), std::nullopt);
  EXPECT_EQ(EnumValueText(payment, 7), "7");
  EXPECT_EQ(EnumValueText(payment, -3), "-3");
  EXPECT_EQ(EnumValueText(payment, 1), "PAYMENT_CARD");
  // ResultTypeEnum leaves 16 without a name while 17 has one, so named numbers are not contiguous.
  EXPECT_EQ(EnumValueName(result, 16), std::nullopt);
  EXPECT_EQ(EnumValueName(result, 17), "RESULT_TYPE_SAME_TAXPAYER_AND_CUSTOMER");
  EXPECT_EQ(EnumValueName(nullptr, 0), std::nullopt);
  EXPECT_EQ(EnumValueText(nullptr, 0), "0");
  // Equal names in different enumerations are different values.
  EXPECT_EQ(EnumValueNumber(FindEnumType("kkm.proto.AuthResponse.ResultTypeEnum"),
                            "RESULT_TYPE_INVALID_LOGIN_PASSWORD"),
            1);
  // The lookup searches only the enumeration it is given, so the same name yields 12 here against
  // 1 in AuthResponse's.
  EXPECT_EQ(EnumValueNumber(result, "RESULT_TYPE_INVALID_LOGIN_PASSWORD"), 12);
}

// An unset enumeration reads as the value declared first, which is not always 0.
TEST_F(SchemaTest, UnsetEnumerationsReadAsTheirFirstValue) {
  kkm::proto::TicketAdInfo info;
  // TICKET_AD_OFD is the first value declared in TicketAdTypeEnum, and it is what the getter
  // returns here.
  EXPECT_EQ(info.type(), kkm::proto::TICKET_AD_OFD);
  kkm::proto::TicketRequest::Item item;
  EXPECT_EQ(item.type(), kkm::proto::TicketRequest::Item::ITEM_TYPE_COMMODITY);
  kkm::proto::TicketRequest ticket;
  EXPECT_EQ(ticket.items_size(), 0);
  // The const getter returns a default Amounts, whose Money reads 0 bills.
  EXPECT_EQ(ticket.amounts().total().bills(), 0u);  // through an absent message
  // Reading through the absent message did not set amounts.
  EXPECT_FALSE(ticket.has_amounts());
}

}  // namespace
}  // namespace verolin::protocol
