#pragma once
// Outside text (a request path, a header, a body, a cloud reply, a file's content) made safe to
// stand inside one log line: it can neither end the line nor forge the next one.

#include <string>
#include <string_view>

namespace verolin {

// `text` with every control character and Unicode line break escaped: CR LF and tab as "\r" "\n"
// "\t", other bytes below 0x20 and DEL as "\x01", the C1 controls and U+2028/U+2029 as "\u0085".
// Everything else, invalid UTF-8 included, stays as it is.
std::string LogText(std::string_view text);

// Appends the escape of a byte below 0x20 or of DEL and returns true; false for any other byte.
bool AppendControlEscape(std::string& out, unsigned char c);

}  // namespace verolin
