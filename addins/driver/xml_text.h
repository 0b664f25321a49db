#pragma once
// Escaping of values put into attributes of the XML documents handed to the host.

#include <string>
#include <string_view>

namespace driver {

// `S` with "&", '"', "'", "<" and ">" replaced by their entities ("&" first, so nothing is
// escaped twice).
std::string EcraningString(std::string_view S);

}  // namespace driver
