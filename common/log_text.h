#pragma once
// Outside text (a request path, a header, a body, a cloud reply, a file's content) made safe to
// stand inside one log line: it can neither end the line nor forge the next one.

#include <string>
#include <string_view>

namespace verolin {

// `text` with every control character and Unicode line break escaped: CR LF and tab as "\r" "\n"
// "\t", other bytes below 0x20 and DEL as "\x01", the C1 controls and U+2028/U+2029 as "\u0085".
// Everything else, invalid UTF-8 included, stays as it is (the log facade escapes invalid bytes
// of every line with EscapeInvalidUtf8).
std::string LogText(std::string_view text);

// Appends the escape of a byte below 0x20 or of DEL and returns true; false for any other byte.
bool AppendControlEscape(std::string& out, unsigned char c);

// `text` with every byte that begins no valid UTF-8 sequence written as "\xff", as control bytes
// are escaped, so that a log line stays valid UTF-8 whatever a request held. Valid text comes back
// as it is.
std::string EscapeInvalidUtf8(std::string_view text);

}  // namespace verolin
