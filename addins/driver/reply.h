#pragma once
// Reading the service's reply envelope: {"status", "code", "message", "data" | "error"}.
//
// The readers throw std::runtime_error naming the member when it is missing or of the wrong
// kind; the method frame (driver.h) turns that into the error report to the host.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace driver {

using Json = nlohmann::ordered_json;

// The texts HttpGetPost puts in place of a reply it could not get.
inline constexpr std::string_view kPresetFailureReply =
    R"({"status":false,"code":500,"message":"Unknown error"})";
inline constexpr std::string_view kPresetInputErrorReply =
    R"({"status":false,"code":400,"message":"Ошибка входных параметров"})";

// Replies nesting deeper than this are refused (the service itself refuses more).
inline constexpr size_t kMaxReplyDepth = 1000;

// Parses a reply text as JSON, in time linear in its length: keys keep their order, a key given
// twice keeps its first place and takes its last value. Throws std::runtime_error when it is not
// JSON (a NUL byte anywhere included) or nests deeper than kMaxReplyDepth levels.
Json ParseReply(std::string_view text);

// The reply test: false when "status" is null, else its Boolean value.
// Throws when "status" is missing or neither null nor a Boolean.
bool ParseResponse(const Json& D);

// The member at a dotted path ("data.Ecr.SerialNumber") from the top of `D`.
// Throws when a step is missing or not an object.
const Json& Member(const Json& D, std::string_view path);

// True when the member at `path` exists and is null. Throws as Member.
bool IsNull(const Json& D, std::string_view path);

// The text form of the member at `path`: a string as it stands, a number or Boolean as JSON
// text, an object or array as compact JSON (written without recursion). Throws when it is
// missing or null.
std::string Text(const Json& D, std::string_view path);

// The member's text read as a 32-bit whole number; nullopt when the text is not one.
// Throws as Text.
std::optional<int32_t> WholeNumber(const Json& D, std::string_view path);

// The member read as a 32-bit whole number. Throws when it is missing or not one.
int32_t Integer(const Json& D, std::string_view path);

// A text read as a 32-bit whole number (optional sign, digits only); nullopt otherwise.
std::optional<int32_t> ParseWholeNumber(std::string_view text);

}  // namespace driver
