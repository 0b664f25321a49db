#pragma once
// Base64 for the JSON form of bytes fields.

#include <optional>
#include <string>
#include <string_view>

namespace verolin::protocol {

// The standard alphabet with padding.
std::string Base64Encode(std::string_view data);
// Accepts the standard or the URL-safe alphabet (not both in one text), with or without padding.
// Nothing when the text is not base64.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace verolin::protocol
