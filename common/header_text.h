#pragma once
// Text bound for an HTTP header line: the service's own replies and its requests to the cloud.

#include <string_view>

namespace verolin {

// True when `text` may stand in a header line as a name or a value: it holds no CR, LF or NUL,
// any of which would end the line and let the rest pass for headers or a body of their own.
constexpr bool IsHeaderSafe(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace verolin
