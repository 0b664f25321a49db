#include "addins/driver/xml_text.h"

namespace driver {

// Copies S one byte at a time and replaces each of the five XML special characters with its
// entity, while all other bytes, including UTF-8, pass through unchanged.
std::string EcraningString(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (char c : S) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace driver
