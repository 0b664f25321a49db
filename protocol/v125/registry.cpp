// Schema registry: the generated descriptor pool, filled from the nine compiled-in schema files.

#include <google/protobuf/descriptor.h>

#include <string>

#include "common/gofmt.h"
#include "protocol/v125/auth.pb.h"
#include "protocol/v125/common.pb.h"
#include "protocol/v125/message.pb.h"
#include "protocol/v125/nomenclature.pb.h"
#include "protocol/v125/protocol.h"
#include "protocol/v125/reginfo.pb.h"
#include "protocol/v125/report.pb.h"
#include "protocol/v125/service.pb.h"
#include "protocol/v125/taxation.pb.h"
#include "protocol/v125/ticket.pb.h"

namespace verolin::protocol {

namespace pb = google::protobuf;

// Succeeds only when every name in kSchemaFiles resolves in the generated pool; the first missing
// file, in table order, is the one named.
Error RegisterSchema() {
  // One type of each file, so that the linker keeps every file's registration with this call.
  const pb::Descriptor* anchors[] = {
      kkm::proto::AuthRequest::descriptor(),   kkm::proto::Date::descriptor(),
      kkm::proto::Request::descriptor(),       kkm::proto::NomenclatureRequest::descriptor(),
      kkm::proto::KkmRegInfo::descriptor(),    kkm::proto::ZXReport::descriptor(),
      kkm::proto::ServiceRequest::descriptor(), kkm::proto::BindedTaxation::descriptor(),
      kkm::proto::TicketRequest::descriptor(),
  };
  // The array is needed only for its descriptor() calls; the cast keeps the unused variable from
  // drawing a warning.
  static_cast<void>(anchors);
  for (std::string_view file : kSchemaFiles) {
    if (FindSchemaFile(file) == nullptr) {
      return Error::New(Sprintf("schema registry: file %s is not registered", file));
    }
  }
  // A default Error is the success value, which the tests read through ok().
  return Error();
}

const pb::Descriptor* FindMessageType(std::string_view full_name) {
  // Lookups go straight to the generated pool, with the view copied into a std::string for the
  // call.
  return pb::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(full_name));
}

const pb::EnumDescriptor* FindEnumType(std::string_view full_name) {
  return pb::DescriptorPool::generated_pool()->FindEnumTypeByName(std::string(full_name));
}

const pb::FileDescriptor* FindSchemaFile(std::string_view file_name) {
  return pb::DescriptorPool::generated_pool()->FindFileByName(std::string(file_name));
}

std::optional<std::string> EnumValueName(const pb::EnumDescriptor* type, int number) {
  // A null enumeration yields nothing instead of being dereferenced.
  if (type == nullptr) return std::nullopt;
  const pb::EnumValueDescriptor* value = type->FindValueByNumber(number);
  if (value == nullptr) return std::nullopt;
  return value->name();
}

std::optional<int> EnumValueNumber(const pb::EnumDescriptor* type, std::string_view name) {
  if (type == nullptr) return std::nullopt;
  // Exact match only: "domain_taxi" and "TAXI" both miss.
  const pb::EnumValueDescriptor* value = type->FindValueByName(std::string(name));
  if (value == nullptr) return std::nullopt;
  return value->number();
}

std::string EnumValueText(const pb::EnumDescriptor* type, int number) {
  // Falls back to decimal for an unnamed number or a null type: 7 gives "7", -3 gives "-3".
  return EnumValueName(type, number).value_or(std::to_string(number));
}

}  // namespace verolin::protocol
