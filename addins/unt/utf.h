#pragma once
// UTF-8 / UTF-16 conversion and case-insensitive comparison, without any locale or ICU:
// the add-ins run inside the host's process and must not depend on its settings.

#include <string>
#include <string_view>

namespace unt {

// Converts UTF-8 to UTF-16. Invalid sequences (overlong forms, surrogates, truncated
// sequences, stray bytes) each become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// Converts UTF-16 to UTF-8. Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Converts a zero-terminated UTF-16 text to UTF-8; a null pointer is the empty text.
std::string WideCharToString(const char16_t* text);

// Lower-case form of one code point for Latin (ASCII, Latin-1, Latin Extended-A), Greek and
// Cyrillic letters (Russian, Kazakh and the other Cyrillic extensions); other code points
// are returned unchanged.
char32_t FoldCase(char32_t c);

// True when the two UTF-8 texts are equal after FoldCase of every code point.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// True when the two texts are equal ignoring the case of ASCII letters only.
bool SameAsciiIgnoringCase(std::string_view a, std::string_view b);

}  // namespace unt
