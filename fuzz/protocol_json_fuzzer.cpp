// The strict protocol JSON reader. The first byte picks the message type, the rest is the JSON.
// What the reader accepts must be complete: the writer must write it, and reading that back must
// give the same message.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "protocol/v125/protocol.h"

namespace {

namespace pb = google::protobuf;
using verolin::fuzz::Require;

// The envelopes the cloud and the service exchange, then the records inside them.
constexpr const char* kTypes[] = {
    "kkm.proto.Request",        "kkm.proto.Response",      "kkm.proto.TicketRequest",
    "kkm.proto.TicketResponse", "kkm.proto.ReportRequest", "kkm.proto.ReportResponse",
    "kkm.proto.ZXReport",       "kkm.proto.ServiceRequest", "kkm.proto.ServiceResponse",
    "kkm.proto.AuthRequest",    "kkm.proto.AuthResponse",  "kkm.proto.CloseShiftRequest",
    "kkm.proto.MoneyPlacementRequest", "kkm.proto.NomenclatureRequest",
    "kkm.proto.NomenclatureResponse",  "kkm.proto.Money",   "kkm.proto.DateTime",
    "kkm.proto.BindedTaxation",
};
constexpr size_t kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);

std::unique_ptr<pb::Message> NewMessage(const char* full_name) {
  const pb::Descriptor* type = verolin::protocol::FindMessageType(full_name);
  Require(type != nullptr, "a message type of the fuzzer is not in the schema");
  return std::unique_ptr<pb::Message>(pb::MessageFactory::generated_factory()->GetPrototype(type)->New());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Require(!verolin::protocol::RegisterSchema(), "the schema does not register");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* type = kTypes[data[0] % kTypeCount];
  const std::string_view json = verolin::fuzz::AsText(data + 1, size - 1);

  std::unique_ptr<pb::Message> message = NewMessage(type);
  if (verolin::protocol::ReadJson(json, message.get())) return 0;

  verolin::Result<std::string> written = verolin::protocol::WriteJson(*message);
  Require(written.ok(), "the writer refused a message the reader accepted");
  std::unique_ptr<pb::Message> again = NewMessage(type);
  Require(!verolin::protocol::ReadJson(*written, again.get()), "the reader refused the writer's JSON");
  Require(pb::util::MessageDifferencer::Equals(*message, *again), "reading the written JSON gave another message");
  return 0;
}
