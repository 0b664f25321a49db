#pragma once
// Completeness of a message tree, checked before every write and after every read of JSON.

#include <string>

#include "common/error.h"

namespace google::protobuf {
class FieldDescriptor;
class Message;
}  // namespace google::protobuf

namespace verolin::protocol {

// Nil when every required field is set, in the message and in each set sub-message and each
// element of a repeated message field. Otherwise the first unset one in a depth-first walk in
// field-number order: "missing required field kkm.proto.Money.coins at $.sum.coins".
Error CheckComplete(const google::protobuf::Message& message);

// Extends a position "$.a.b" by a member (its JSON name) or by a list index.
void AppendMember(std::string* path, const google::protobuf::FieldDescriptor* field);
void AppendIndex(std::string* path, int index);

}  // namespace verolin::protocol
