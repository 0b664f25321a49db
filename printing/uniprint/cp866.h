#pragma once
// Conversion of a text line to the bytes ESC/POS and plain-text printers receive: Kazakh
// letters become Russian or Latin look-alikes, then IBM code page 866, one byte per character.

#include <optional>
#include <string>
#include <string_view>

namespace uniprint {

// The printer bytes of one UTF-8 line, ending in a line feed. A character that code page 866
// lacks is left out and reported on standard output. Control characters other than line feed
// and tab, and DEL, are dropped: a text line must not carry printer commands.
std::string UTF8toCP866kz(std::string_view text);

// The code page 866 byte of a code point, or none.
std::optional<unsigned char> CP866Byte(char32_t c);

// The code point of a code page 866 byte at or above 0x80.
char32_t CP866Char(unsigned char byte);

}  // namespace uniprint
