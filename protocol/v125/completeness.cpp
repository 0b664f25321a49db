/*
 * Walks a protobuf message by reflection to find the first unset required field, building a
 * JSON-style position such as "$.sum.coins" as it descends. CheckTree appends each member to one
 * shared path string and cuts it back to its saved length afterwards, so one buffer serves the
 * whole walk. An error returns with the path still naming where the walk stopped.
 */
#include "protocol/v125/completeness.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "common/gofmt.h"

namespace verolin::protocol {
namespace {

namespace pb = google::protobuf;

// Fields are visited in declaration order, which the schema keeps equal to number order.
Error CheckTree(const pb::Message& message, std::string* path) {
  const pb::Descriptor* type = message.GetDescriptor();
  const pb::Reflection* reflection = message.GetReflection();
  const size_t length = path->size();
  for (int i = 0; i < type->field_count(); ++i) {
    const pb::FieldDescriptor* field = type->field(i);
    AppendMember(path, field);
    // The member is appended before this check so that the message names the missing field's own
    // position.
    if (field->is_required() && !reflection->HasField(message, field)) {
      return Error::New(Sprintf("missing required field %s at %s", field->full_name(), *path));
    }
    if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
      if (field->is_repeated()) {
        const size_t member_length = path->size();
        for (int k = 0; k < reflection->FieldSize(message, field); ++k) {
          AppendIndex(path, k);
          if (Error err = CheckTree(reflection->GetRepeatedMessage(message, field, k), path)) {
            return err;
          }
          // The path is cut back after each element so that "[1]" replaces "[0]" rather than
          // following it.
          path->resize(member_length);
        }
      } else if (reflection->HasField(message, field)) {
        if (Error err = CheckTree(reflection->GetMessage(message, field), path)) return err;
      }
    }
    path->resize(length);
  }
  return Error();
}

}  // namespace

Error CheckComplete(const pb::Message& message) {
  std::string path = "$";
  return CheckTree(message, &path);
}

void AppendMember(std::string* path, const pb::FieldDescriptor* field) {
  *path += '.';
  *path += field->json_name();
}

void AppendIndex(std::string* path, int index) {
  *path += '[';
  *path += std::to_string(index);
  *path += ']';
}

}  // namespace verolin::protocol
