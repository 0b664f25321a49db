#pragma once
// UTF-8 validity, as the JSON writer requires of every text before it leaves the service.

#include <string_view>

namespace verolin::protocol {

// True when text is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

}  // namespace verolin::protocol
