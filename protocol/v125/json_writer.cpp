// Canonical JSON writer, by reflection: the checks come first so nothing half-valid is sent.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdio>
#include <string>

#include "common/gofmt.h"
#include "protocol/v125/base64.h"
#include "protocol/v125/completeness.h"
#include "protocol/v125/protocol.h"
#include "protocol/v125/utf8.h"

namespace verolin::protocol {
namespace {

namespace pb = google::protobuf;
using Field = pb::FieldDescriptor;

void AppendQuoted(std::string* out, std::string_view text) {
  *out += '"';
  for (char c : text) {
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\b': *out += "\\b"; break;
      case '\f': *out += "\\f"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          *out += escaped;
        } else {
          *out += c;
        }
    }
  }
  *out += '"';
}

// Writes one message tree into the caller's string; path_ follows the member being written so
// errors can name it.
class Writer {
 public:
  explicit Writer(std::string* out) : out_(out) {}

  // Members go out in declaration order, and an empty list or unset singular member is left out.
  // path_ is restored after each member. On an error the output stays half-written, and WriteJson
  // returns the error instead of it.
  Error WriteMessage(const pb::Message& message) {
    const pb::Descriptor* type = message.GetDescriptor();
    const pb::Reflection* reflection = message.GetReflection();
    const size_t path_length = path_.size();
    *out_ += '{';
    bool first = true;
    for (int i = 0; i < type->field_count(); ++i) {
      const Field* field = type->field(i);
      const int count = field->is_repeated() ? reflection->FieldSize(message, field) : 0;
      if (field->is_repeated() ? count == 0 : !reflection->HasField(message, field)) continue;
      if (!first) *out_ += ',';
      first = false;
      AppendQuoted(out_, field->json_name());
      *out_ += ':';
      AppendMember(&path_, field);
      if (field->is_repeated()) {
        *out_ += '[';
        // Each element's index is appended and then cut off again, so one index never carries over
        // to the next element.
        const size_t member_length = path_.size();
        for (int k = 0; k < count; ++k) {
          if (k > 0) *out_ += ',';
          AppendIndex(&path_, k);
          if (Error err = WriteValue(message, field, k)) return err;
          path_.resize(member_length);
        }
        *out_ += ']';
      } else if (Error err = WriteValue(message, field, -1)) {
        return err;
      }
      path_.resize(path_length);
    }
    *out_ += '}';
    return Error();
  }

 private:
  // One value of field: the singular one when index < 0, else the list element at index.
  Error WriteValue(const pb::Message& message, const Field* field, int index) {
    const pb::Reflection* r = message.GetReflection();
    const bool rep = index >= 0;
    switch (field->cpp_type()) {
      case Field::CPPTYPE_INT32:
        *out_ += std::to_string(rep ? r->GetRepeatedInt32(message, field, index)
                                    : r->GetInt32(message, field));
        return Error();
      case Field::CPPTYPE_UINT32:
        *out_ += std::to_string(rep ? r->GetRepeatedUInt32(message, field, index)
                                    : r->GetUInt32(message, field));
        return Error();
      // 64-bit integers are quoted and 32-bit ones are not, giving forms like
      // {"bills":"1500","coins":50}.
      case Field::CPPTYPE_INT64:
        AppendQuoted(out_, std::to_string(rep ? r->GetRepeatedInt64(message, field, index)
                                              : r->GetInt64(message, field)));
        return Error();
      case Field::CPPTYPE_UINT64:
        AppendQuoted(out_, std::to_string(rep ? r->GetRepeatedUInt64(message, field, index)
                                              : r->GetUInt64(message, field)));
        return Error();
      case Field::CPPTYPE_BOOL:
        *out_ += (rep ? r->GetRepeatedBool(message, field, index) : r->GetBool(message, field))
                     ? "true"
                     : "false";
        return Error();
      case Field::CPPTYPE_ENUM: {
        // A release build lets a setter store any number, and a list takes any number in every
        // build; the reflection would make up a name for one the schema lacks.
        const int number = rep ? r->GetRepeatedEnumValue(message, field, index)
                               : r->GetEnumValue(message, field);
        const pb::EnumValueDescriptor* named = field->enum_type()->FindValueByNumber(number);
        if (named == nullptr) {
          return Error::New(Sprintf("value %d not in %s for field %s at %s", number,
                                    field->enum_type()->full_name(), field->full_name(), path_));
        }
        AppendQuoted(out_, named->name());
        return Error();
      }
      case Field::CPPTYPE_STRING: {
        // GetStringReference may fill scratch and return a reference into it, so scratch must
        // outlive text.
        std::string scratch;
        const std::string& text = rep ? r->GetRepeatedStringReference(message, field, index, &scratch)
                                      : r->GetStringReference(message, field, &scratch);
        if (field->type() == Field::TYPE_BYTES) {
          AppendQuoted(out_, Base64Encode(text));
        } else if (!IsValidUtf8(text)) {
          return Error::New(Sprintf("invalid UTF-8 in field %s at %s", field->full_name(), path_));
        } else {
          AppendQuoted(out_, text);
        }
        return Error();
      }
      case Field::CPPTYPE_MESSAGE:
        return WriteMessage(rep ? r->GetRepeatedMessage(message, field, index)
                                : r->GetMessage(message, field));
      // Float and double fall out of the switch to the error below.
      case Field::CPPTYPE_FLOAT:
      case Field::CPPTYPE_DOUBLE:
        break;
    }
    return Error::New(Sprintf("field %s has a type the JSON writer does not handle",
                              field->full_name()));
  }

  std::string* out_;
  // Starts at "$" so paths read like the reader's, for example "$.sections[1]".
  std::string path_ = "$";
};

}  // namespace

Result<std::string> WriteJson(const pb::Message& message) {
  // Completeness is checked before any output, so a message missing a required member yields no
  // JSON at all.
  if (Error err = CheckComplete(message)) return err;
  std::string out;
  if (Error err = Writer(&out).WriteMessage(message)) return err;
  return out;
}

}  // namespace verolin::protocol
