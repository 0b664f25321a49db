#pragma once
// The fiscal protocol messages (package kkm.proto) as the rest of the service uses them: the
// schema registry, enumeration names, and the canonical JSON form the cloud register speaks.
//
// The message classes themselves are generated into namespace kkm::proto; include the generated
// header you need ("protocol/v125/ticket.pb.h", "protocol/v125/report.pb.h", ...) only in the
// translation units that build or read messages. This header pulls in no protobuf header.
//
// Set only the fields you mean to send (a mutable_ call sets a field) and read through the const
// getters, which never set anything. A message's text form is Message::ShortDebugString().
//
// Everything here is safe across threads once RegisterSchema() has run.

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace google::protobuf {
class Descriptor;
class EnumDescriptor;
class FileDescriptor;
class Message;
}  // namespace google::protobuf

namespace kkm::proto {
class TicketAd;
}  // namespace kkm::proto

namespace verolin::protocol {

// Fills the descriptor pool with the nine schema files (and so every message and enumeration).
// Call first thing at program start, before any other component. Calling it again is cheap.
// Fails, naming the file, only when a schema file is missing from the program.
Error RegisterSchema();

// The schema file names, in the order RegisterSchema asks for them.
inline constexpr std::string_view kSchemaFiles[] = {
    "auth.proto",    "common.proto",  "message.proto",  "nomenclature.proto", "reginfo.proto",
    "report.proto",  "service.proto", "taxation.proto", "ticket.proto",
};

// Lookups by full name ("kkm.proto.ZXReport.Tax.TaxOperation") or file name ("ticket.proto").
// Return nullptr when nothing of that name is registered. The pointers live as long as the process.
const google::protobuf::Descriptor* FindMessageType(std::string_view full_name);
const google::protobuf::EnumDescriptor* FindEnumType(std::string_view full_name);
const google::protobuf::FileDescriptor* FindSchemaFile(std::string_view file_name);

// The name of an enumeration value, or nothing when the number has no name (or type is null).
std::optional<std::string> EnumValueName(const google::protobuf::EnumDescriptor* type, int number);
// The number of a value name (exact, case-sensitive), or nothing when the enumeration lacks it.
std::optional<int> EnumValueNumber(const google::protobuf::EnumDescriptor* type,
                                   std::string_view name);
// The name of a value, or the number in decimal when it has no name ("7").
std::string EnumValueText(const google::protobuf::EnumDescriptor* type, int number);

// Writes a message as canonical JSON on one line: JSON names, fields in number order, only the
// set fields, 64-bit integers as strings, enumerations by name, bytes as base64.
// Fails without writing when a required field is unset anywhere in the tree (the error names it
// by full name, e.g. "missing required field kkm.proto.Money.coins at $.amounts.total.coins"),
// when a text is not valid UTF-8 or when an enumeration field holds a number without a name (the
// error names the field).
Result<std::string> WriteJson(const google::protobuf::Message& message);

// Reads canonical JSON into *message, strictly: exactly one object, nothing after it (a NUL byte
// included) and no byte-order mark before it; members by JSON name or schema name; unknown and
// repeated members refused; null leaves a field unset; value kinds and ranges checked (a number
// beyond a double's range is out of range too); enumeration values by name or by a number the
// enumeration names; and every required field present. The error names the cause and where it is ("... at $.items[0].type").
// *message is cleared first; on failure it is left partly filled and must be discarded.
Error ReadJson(std::string_view json, google::protobuf::Message* message);

// Reads the notice that some cloud errors carry as plain JSON, leniently: member names compared
// without regard to case, unknown members ignored, "type" as a name or number (an unknown one stops
// the reading there), "version" only from a JSON number. Never fails; *notice keeps what was read.
void ReadNotice(std::string_view json, kkm::proto::TicketAd* notice);
// The text of such a notice, or "" when none could be read.
std::string NoticeText(std::string_view json);

}  // namespace verolin::protocol
