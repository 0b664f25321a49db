// Strict canonical JSON reader: nlohmann's SAX parser drives protobuf reflection, so every value
// is checked against its field as it arrives and 64-bit integers come from their literal text.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/gofmt.h"
#include "protocol/v125/base64.h"
#include "protocol/v125/completeness.h"
#include "protocol/v125/json_integer.h"
#include "protocol/v125/protocol.h"

namespace verolin::protocol {
namespace {

namespace pb = google::protobuf;
using Field = pb::FieldDescriptor;
using Json = nlohmann::json;

// The JSON name first, then the schema name.
const Field* FindMember(const pb::Descriptor* type, const std::string& key) {
  // Matching is exact and case-sensitive. "nomenclatureVersion" is found in this loop,
  // "nomenclature_version" only by the schema lookup below, and "Bills" by neither. Both spellings
  // of a member give the same descriptor, which is what lets key() refuse them together as a
  // duplicate.
  for (int i = 0; i < type->field_count(); ++i) {
    if (type->field(i)->json_name() == key) return type->field(i);
  }
  return type->FindFieldByName(key);
}

// What a field takes, for the wrong-kind error.
const char* ExpectedKind(const Field* field) {
  switch (field->cpp_type()) {
    case Field::CPPTYPE_INT32:
    case Field::CPPTYPE_INT64:
    case Field::CPPTYPE_UINT32:
    case Field::CPPTYPE_UINT64:
      return "an integer number or numeric string";
    case Field::CPPTYPE_ENUM:
      return "a value name or number";
    case Field::CPPTYPE_BOOL:
      return "true or false";
    case Field::CPPTYPE_STRING:
      // Bytes and text share CPPTYPE_STRING, so only the declared type tells them apart.
      return field->type() == Field::TYPE_BYTES ? "a base64 string" : "a string";
    case Field::CPPTYPE_MESSAGE:
      return "an object";
    default:
      return "a value of a type this reader does not handle";
  }
}

// The object being filled and the member being read in it.
struct Frame {
  pb::Message* message;
  // Set in key() and never reset, so a member first given null still blocks a second occurrence.
  std::vector<bool> seen;  // by field index
  // Set by key() and cleared by Done() when a singular value ends; inside an array it stays set
  // for every element.
  const Field* field = nullptr;
  // The key as written in the input, kept for Path(). key() clears it for an unknown member so the
  // path stops before that name.
  std::string key;
  bool in_array = false;
  int index = 0;  // of the next array element
};

// nlohmann's error id for a number literal whose value a double cannot hold ("1e400").
constexpr int kNumberOverflow = 406;

// Each SAX callback returns false to stop nlohmann's parse, and error_ keeps the failure's text.
// frames_ holds one Frame per open object, root first. key() chooses the member on the top frame,
// the next value callback stores into it and Done() closes it; arrays get no frame and are tracked
// on the owning one.
class Reader : public nlohmann::json_sax<Json> {
 public:
  explicit Reader(pb::Message* root) : root_(root) {}

  // The reader's own error, if it stopped the parse.
  const Error& error() const { return error_; }

  // This skips Expect(), so a repeated member may be null outside an array: "taxes":null reads
  // like an absent list. An array element may not be null, so [{...},null] fails at $.taxes[1].
  bool null() override {
    if (frames_.empty()) return Expect("null");
    Frame& frame = frames_.back();
    if (frame.in_array) {
      return Fail(Sprintf("null element in %s at %s", frame.field->full_name(), Path()));
    }
    return Done();  // the field stays unset
  }

  bool boolean(bool value) override {
    if (!Expect("a boolean")) return false;
    const Field* field = frames_.back().field;
    if (field->cpp_type() != Field::CPPTYPE_BOOL) return WrongKind("a boolean");
    pb::Message* m = frames_.back().message;
    if (field->is_repeated()) {
      m->GetReflection()->AddBool(m, field, value);
    } else {
      m->GetReflection()->SetBool(m, field, value);
    }
    return Done();
  }

  // Negation in unsigned arithmetic gives the magnitude without signed overflow, so
  // -9223372036854775808 yields magnitude 9223372036854775808.
  bool number_integer(number_integer_t value) override {
    JsonInteger integer{JsonInteger::Status::kOk, value < 0,
                        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value)};
    return Number(integer, std::to_string(value));
  }

  bool number_unsigned(number_unsigned_t value) override {
    return Number(JsonInteger{JsonInteger::Status::kOk, false, value}, std::to_string(value));
  }

  // The double is ignored and the literal text decides. The tests read 5.0 and 50e-1 as 5, and
  // refuse 1.5 as a fraction and 1e20 as out of range.
  bool number_float(number_float_t, const string_t& text) override {
    return Number(ParseJsonInteger(text), text);
  }

  // Integer fields take numeric strings parsed like number literals, enums take a value name, text
  // is stored as it is and bytes are base64-decoded. A string for any other kind is the wrong
  // kind.
  bool string(string_t& value) override {
    if (!Expect("a string")) return false;
    const Field* field = frames_.back().field;
    pb::Message* m = frames_.back().message;
    const pb::Reflection* r = m->GetReflection();
    switch (field->cpp_type()) {
      case Field::CPPTYPE_INT32:
      case Field::CPPTYPE_INT64:
      case Field::CPPTYPE_UINT32:
      case Field::CPPTYPE_UINT64: {
        const JsonInteger integer = ParseJsonInteger(value);
        // Only text that is no number at all, such as "12a", " 1" or "", gets this message.
        // Fractions and overflow reach CheckInteger's messages, as bare numbers do.
        if (integer.status == JsonInteger::Status::kNotANumber) {
          return Fail(Sprintf("%q is not a number for %s at %s", value, field->full_name(), Path()));
        }
        return StoreInteger(integer, value);
      }
      case Field::CPPTYPE_ENUM: {
        const pb::EnumValueDescriptor* named = field->enum_type()->FindValueByName(value);
        if (named == nullptr) {
          return Fail(Sprintf("unknown value %q for %s at %s", value, field->enum_type()->full_name(),
                              Path()));
        }
        return StoreEnum(named);
      }
      case Field::CPPTYPE_STRING: {
        std::string data = std::move(value);
        if (field->type() == Field::TYPE_BYTES) {
          std::optional<std::string> decoded = Base64Decode(data);
          if (!decoded) {
            return Fail(Sprintf("invalid base64 for %s at %s", field->full_name(), Path()));
          }
          data = std::move(*decoded);
        }
        if (field->is_repeated()) {
          r->AddString(m, field, std::move(data));
        } else {
          r->SetString(m, field, std::move(data));
        }
        return Done();
      }
      default:
        return WrongKind("a string");
    }
  }

  bool binary(binary_t&) override { return Fail("binary values are not JSON"); }

  bool start_object(std::size_t) override {
    if (frames_.empty()) {
      if (root_done_) return Fail("unexpected content after the JSON object");
      frames_.push_back(NewFrame(root_));
      return true;
    }
    if (!Expect("an object")) return false;
    Frame& frame = frames_.back();
    if (frame.field->cpp_type() != Field::CPPTYPE_MESSAGE) return WrongKind("an object");
    const pb::Reflection* r = frame.message->GetReflection();
    // A repeated member gets a new element per object. A singular one is created by MutableMessage
    // even for an empty object, so {"securityStats":{}} reads back with the member present.
    pb::Message* child = frame.field->is_repeated() ? r->AddMessage(frame.message, frame.field)
                                                    : r->MutableMessage(frame.message, frame.field);
    frames_.push_back(NewFrame(child));
    return true;
  }

  // The key is stored before the lookup so a duplicate error can name it ("$.bills"). For an
  // unknown key it is cleared again, so the path ends at the object: "unknown field "cents" in
  // kkm.proto.Money at $".
  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    const pb::Descriptor* type = frame.message->GetDescriptor();
    frame.key = name;
    const Field* field = FindMember(type, name);
    if (field == nullptr) {
      frame.key.clear();
      return Fail(Sprintf("unknown field %q in %s at %s", name, type->full_name(), Path()));
    }
    // seen is indexed by field, so the JSON and schema spellings of one member collide.
    if (frame.seen[field->index()]) {
      return Fail(Sprintf("duplicate field %s at %s", field->full_name(), Path()));
    }
    frame.seen[field->index()] = true;
    frame.field = field;
    return true;
  }

  // The closed object is the value of the member waiting on the parent frame, so Done() runs on
  // that parent. Closing the root leaves no frame and marks the root as read.
  bool end_object() override {
    frames_.pop_back();
    if (frames_.empty()) {
      root_done_ = true;
      return true;
    }
    return Done();
  }

  // Arrays only fill a repeated member. A top-level array fails in Expect(), and a nested one such
  // as "taxes":[[]] or an array for a singular member is the wrong kind.
  bool start_array(std::size_t) override {
    if (frames_.empty()) return Expect("an array");
    Frame& frame = frames_.back();
    if (frame.in_array || !frame.field->is_repeated()) return WrongKind("an array");
    frame.in_array = true;
    frame.index = 0;
    return true;
  }

  bool end_array() override {
    Frame& frame = frames_.back();
    // Clearing in_array before Done() makes it end the member instead of counting another element.
    frame.in_array = false;
    return Done();
  }

  // Once the root has closed, any error is trailing content. The tests report
  // {"bills":"1","coins":0}x at byte 24, the byte after the 23-byte object.
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& ex) override {
    if (root_done_) {
      error_ = Error::New(Sprintf("unexpected content after the JSON object at byte %d", position));
      return false;
    }
    // A number beyond a double's range: out of range for its field like any other too-large
    // number (the reading fails in every case, as no integer field holds it).
    if (ex.id == kNumberOverflow) {
      // Number() records the message for the member in hand, such as "takes a string, got a
      // number" for a text member, or "expected a JSON object" at the top level. Its result is
      // dropped because the parse stops here anyway.
      Number(ParseJsonInteger(token), token);
      return false;
    }
    std::string what = ex.what();
    // Strips nlohmann's leading id such as "[json.exception.parse_error.101] " so only the
    // description follows "malformed JSON: ".
    if (const size_t end = what.find("] "); what.starts_with("[json.exception") && end != what.npos) {
      what.erase(0, end + 2);
    }
    error_ = Error::New("malformed JSON: " + what);
    return false;
  }

 private:
  Frame NewFrame(pb::Message* message) const {
    return Frame{message, std::vector<bool>(message->GetDescriptor()->field_count()), nullptr, {}};
  }

  // A value arrives: there must be a member (or the array of one) waiting for it.
  bool Expect(const char* kind) {
    if (frames_.empty()) {
      return Fail(root_done_ ? std::string("unexpected content after the JSON object")
                             : Sprintf("expected a JSON object for %s, got %s",
                                       root_->GetDescriptor()->full_name(), kind));
    }
    const Frame& frame = frames_.back();
    if (frame.field->is_repeated() && !frame.in_array) {
      return Fail(Sprintf("%s takes an array, got %s at %s", frame.field->full_name(), kind,
                          Path()));
    }
    return true;
  }

  // The member's value (or one array element) is complete.
  bool Done() {
    Frame& frame = frames_.back();
    if (frame.in_array) {
      ++frame.index;
    } else {
      frame.field = nullptr;
    }
    return true;
  }

  // The three number callbacks and parse_error() share this; text is the literal shown in errors.
  // An enum number must first pass the range check (4294967296 fails) and then name a value (5 is
  // not in PaymentTypeEnum).
  bool Number(const JsonInteger& integer, const std::string& text) {
    if (!Expect("a number")) return false;
    const Field* field = frames_.back().field;
    switch (field->cpp_type()) {
      case Field::CPPTYPE_INT32:
      case Field::CPPTYPE_INT64:
      case Field::CPPTYPE_UINT32:
      case Field::CPPTYPE_UINT64:
        return StoreInteger(integer, text);
      case Field::CPPTYPE_ENUM: {
        if (!CheckInteger(integer, text)) return false;
        const int number = integer.negative ? static_cast<int>(0 - integer.magnitude)
                                            : static_cast<int>(integer.magnitude);
        const pb::EnumValueDescriptor* named = field->enum_type()->FindValueByNumber(number);
        if (named == nullptr) {
          return Fail(Sprintf("value %d not in %s at %s", number, field->enum_type()->full_name(),
                              Path()));
        }
        return StoreEnum(named);
      }
      default:
        return WrongKind("a number");
    }
  }

  // An integral value within the field's range, or a failure naming the field.
  bool CheckInteger(const JsonInteger& integer, const std::string& text) {
    const Field* field = frames_.back().field;
    if (integer.status == JsonInteger::Status::kFraction) {
      return Fail(Sprintf("value %s is not an integer for %s at %s", text, field->full_name(),
                          Path()));
    }
    if (integer.status != JsonInteger::Status::kOk || !FitsField(integer, field)) {
      return Fail(Sprintf("value %s out of range for %s at %s", text, field->full_name(), Path()));
    }
    return true;
  }

  bool StoreInteger(const JsonInteger& integer, const std::string& text) {
    if (!CheckInteger(integer, text)) return false;
    const Field* field = frames_.back().field;
    pb::Message* m = frames_.back().message;
    const pb::Reflection* r = m->GetReflection();
    const bool rep = field->is_repeated();
    const uint64_t magnitude = integer.magnitude;
    // Traced for -2147483648: the magnitude is 2147483648, 0 - magnitude wraps to 2^64 - 2^31, and
    // the conversion to int64 gives -2147483648 again, which the int32 cast below keeps.
    const int64_t signed_value = integer.negative ? static_cast<int64_t>(0 - magnitude)
                                                  : static_cast<int64_t>(magnitude);
    switch (field->cpp_type()) {
      case Field::CPPTYPE_INT32:
        rep ? r->AddInt32(m, field, static_cast<int32_t>(signed_value))
            : r->SetInt32(m, field, static_cast<int32_t>(signed_value));
        break;
      case Field::CPPTYPE_INT64:
        rep ? r->AddInt64(m, field, signed_value) : r->SetInt64(m, field, signed_value);
        break;
      case Field::CPPTYPE_UINT32:
        rep ? r->AddUInt32(m, field, static_cast<uint32_t>(magnitude))
            : r->SetUInt32(m, field, static_cast<uint32_t>(magnitude));
        break;
      // Only UINT64 reaches here, since this is called only for the four integer kinds.
      default:
        rep ? r->AddUInt64(m, field, magnitude) : r->SetUInt64(m, field, magnitude);
        break;
    }
    return Done();
  }

  bool StoreEnum(const pb::EnumValueDescriptor* value) {
    const Field* field = frames_.back().field;
    pb::Message* m = frames_.back().message;
    if (field->is_repeated()) {
      m->GetReflection()->AddEnum(m, field, value);
    } else {
      m->GetReflection()->SetEnum(m, field, value);
    }
    return Done();
  }

  bool WrongKind(const char* got) {
    const Field* field = frames_.back().field;
    return Fail(Sprintf("%s takes %s, got %s at %s", field->full_name(), ExpectedKind(field), got,
                        Path()));
  }

  bool Fail(std::string message) {
    error_ = Error::New(std::move(message));
    return false;
  }

  // Where the parse is: "$.items[0].commodity.price".
  std::string Path() const {
    // Each open frame adds its current key and, inside an array, the element index. The keys
    // "sections" [1], "operations" [0] and "sum" give "$.sections[1].operations[0].sum". The first
    // frame without a key ends the path.
    std::string path = "$";
    for (const Frame& frame : frames_) {
      if (frame.key.empty()) break;
      path += '.';
      path += frame.key;
      if (frame.in_array) AppendIndex(&path, frame.index);
    }
    return path;
  }

  pb::Message* root_;
  std::vector<Frame> frames_;
  bool root_done_ = false;
  Error error_;
};

}  // namespace

Error ReadJson(std::string_view json, pb::Message* message) {
  // The result then holds only what this input sets, never values left from before.
  message->Clear();
  // nlohmann skips a leading byte-order mark; JSON text has none.
  if (json.starts_with("\xEF\xBB\xBF")) {
    return Error::New("malformed JSON: byte-order mark before the JSON object");
  }
  Reader reader(message);
  try {
    // The last argument asks for strict parsing, so content after the root value reaches
    // parse_error() instead of being ignored.
    const bool parsed = Json::sax_parse(json.begin(), json.end(), &reader,
                                        nlohmann::detail::input_format_t::json, true);
    if (!parsed) return reader.error() ? reader.error() : Error::New("malformed JSON");
  } catch (const std::exception& ex) {
    return Error::New(std::string("malformed JSON: ") + ex.what());
  }
  // nlohmann takes a NUL byte for the end of the input. The parse succeeded, so a NUL can only
  // stand after the object (one inside a string or before the closing brace is an error).
  if (const size_t nul = json.find('\0'); nul != json.npos) {
    return Error::New(Sprintf("unexpected content after the JSON object at byte %d", nul + 1));
  }
  // Required members are checked only after the whole input is read, and a member given null
  // counts as missing.
  return CheckComplete(*message);
}

}  // namespace verolin::protocol
