/*
 * Turns the host's XML packages into JSON request bodies for the service. ReadPackage first runs
 * the whole text through Expat to refuse malformed XML and any DOCTYPE, then lets pugixml build
 * the tree that OpenBody, ItemBody, CloseBody and PackageLine read attributes from. Numeric
 * attributes pass through DecimalNumber, which checks and optionally rounds the decimal text
 * itself before converting, and JsonNumber, which sends whole values as integers. A failure
 * surfaces as std::runtime_error with a message naming the attribute or the parse error.
 */
#include "addins/native_kkt/package.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "addins/driver/reply.h"

namespace native_kkt {
namespace {

using driver::Json;

// Returns the attribute's text, throwing with the attribute and element names when it is absent;
// an attribute present with an empty value comes back as "".
std::string Required(const pugi::xml_node& node, const char* name) {
  pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) {
    throw std::runtime_error(std::string("the attribute ") + name + " of " + node.name() +
                             " is missing");
  }
  return attribute.value();
}

// Replaces DecimalNumber's generic message with one naming the attribute and element; places
// passes through, and -1 means no rounding.
double RequiredNumber(const pugi::xml_node& node, const char* name, int places = -1) {
  std::string text = Required(node, name);
  try {
    return DecimalNumber(text, places);
  } catch (const std::runtime_error&) {
    throw std::runtime_error(std::string("the attribute ") + name + " of " + node.name() +
                             " is not a number: \"" + text + "\"");
  }
}

// Sets body[key] only when the attribute exists, so an empty attribute still yields an empty
// string (the test's "email":"") and an absent one yields no key.
void CopyOptional(const pugi::xml_node& node, const char* name, const char* key, Json& body) {
  if (pugi::xml_attribute attribute = node.attribute(name)) body[key] = attribute.value();
}

// True only for a non-empty run of ASCII digits; signs, points and spaces fail.
bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Adds one unit in the last place of a digit string ("129" -> "130", "99" -> "100").
std::string Increment(std::string digits) {
  // Walks leftwards: each 9 becomes 0 and carries, and the first non-9 is bumped and ends the
  // walk; if every digit was 9 the carry becomes a new leading 1.
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

// Expat, a conforming XML parser, decides whether the package is well-formed; a DOCTYPE stops it
// (no entity of the package's own is ever defined or expanded).
void CheckWellFormed(std::string_view text) {
  // Reading is the user data handed to the Expat callbacks, so the DOCTYPE handler can both record
  // the flag and stop the same parser.
  struct Reading {
    XML_Parser parser;
    bool doctype = false;
  } reading{XML_ParserCreate("UTF-8")};  // the host's text is UTF-8, whatever it declares
  if (reading.parser == nullptr) throw std::bad_alloc();
  // Frees the parser on every exit, including the throws below.
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> owner(reading.parser, XML_ParserFree);
  XML_SetUserData(reading.parser, &reading);
  // Stopping at the start of the DOCTYPE means its internal subset, and any entity declared there,
  // is never processed; the stopped parse makes XML_Parse return an error status.
  XML_SetStartDoctypeDeclHandler(
      reading.parser, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* r = static_cast<Reading*>(data);
        r->doctype = true;
        XML_StopParser(r->parser, XML_FALSE);
      });
  // Expat takes lengths as int: the text goes in pieces.
  constexpr size_t kPiece = 1 << 20;
  XML_Status status = XML_STATUS_OK;
  size_t at = 0;
  do {
    // Each call gets at most 1 << 20 bytes. For an empty text the loop still runs once with length
    // 0 and isFinal true, so Expat reports an error and the empty package is refused.
    size_t piece = std::min(kPiece, text.size() - at);
    status = XML_Parse(reading.parser, text.data() + at, static_cast<int>(piece),
                       at + piece == text.size());
    at += piece;
  } while (status == XML_STATUS_OK && at < text.size());
  // Checked before the status, because a parse stopped at a DOCTYPE also reports an error and this
  // is the message wanted.
  if (reading.doctype) {
    throw std::runtime_error("the package declares a DOCTYPE, which is not accepted");
  }
  // The offset is the byte index Expat reached, e.g. 3 for "<a>&bogus;</a>" as the test expects.
  if (status != XML_STATUS_OK) {
    throw std::runtime_error(std::string("the package is not well-formed XML: ") +
                             XML_ErrorString(XML_GetErrorCode(reading.parser)) + " at offset " +
                             std::to_string(XML_GetCurrentByteIndex(reading.parser)));
  }
}

}  // namespace

void ReadPackage(std::string_view text, pugi::xml_document& doc) {
  // Runs before loading, so a text Expat refuses never reaches doc.
  CheckWellFormed(text);
  // pugixml builds the tree of the well-formed package.
  pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    throw std::runtime_error(std::string("the package cannot be read: ") + parsed.description());
  }
}

// PaymentType is required, but only a single digit 1 to 4 maps to a ticket type (1 sale, 2
// returnSale, 3 buy, 4 returnBuy); any other value, e.g. "5", leaves ticket_type out of the body.
Json OpenBody(const pugi::xml_node& parameters) {
  static const char* const kTicketTypes[] = {"sale", "returnSale", "buy", "returnBuy"};
  Json body = Json::object();
  std::string kind = Required(parameters, "PaymentType");
  if (kind.size() == 1 && kind[0] >= '1' && kind[0] <= '4') {
    body["ticket_type"] = kTicketTypes[kind[0] - '1'];
  }
  CopyOptional(parameters, "CustomerEmail", "email", body);
  CopyOptional(parameters, "CustomerPhone", "phone", body);
  CopyOptional(parameters, "CustomerINN", "iin", body);
  return body;
}

// Price and discount round to 2 places and quantity to 3, with ties to even on the text: "10.129"
// gives 10.13 and "1.23456" gives 1.235. Tax goes through TaxRate, so a missing Tax throws but a
// non-numeric one becomes 0.
Json ItemBody(const pugi::xml_node& item) {
  Json body = Json::object();
  body["name"] = Required(item, "Name");
  body["tax"] = TaxRate(Required(item, "Tax"));
  body["price"] = JsonNumber(RequiredNumber(item, "PriceWithDiscount", 2));
  body["quantity"] = JsonNumber(RequiredNumber(item, "Quantity", 3));
  body["offer_sum"] = JsonNumber(RequiredNumber(item, "DiscountSum", 2));
  CopyOptional(item, "MeasurementUnit", "unit_code", body);
  return body;
}

// Payment amounts are not rounded (places -1), so "10.129" is sent as 10.129.
Json CloseBody(const pugi::xml_node& payments) {
  Json body = Json::object();
  body["cash"] = JsonNumber(RequiredNumber(payments, "Cash"));
  body["card"] = JsonNumber(RequiredNumber(payments, "ElectronicPayment"));
  body["credit"] = JsonNumber(RequiredNumber(payments, "Credit"));
  // The close route has no payment kind for it; it must still be a number.
  RequiredNumber(payments, "AdvancePayment");
  return body;
}

// Only TextString and Barcode set route_; any other node leaves route_ empty, which valid()
// reports as false.
PackageLine::PackageLine(const pugi::xml_node& node) : name_(node.name()) {
  if (name_ == "TextString") {
    std::string text = Required(node, "Text");
    route_ = "/api/v1/printString";
    log_line_ = "      Text: " + text;
    body_ = Json::object();
    body_["print_text"] = text;
  } else if (name_ == "Barcode") {
    std::string type = Required(node, "BarcodeType");
    std::string data = Required(node, "Barcode");
    route_ = "/api/v1/barcode";
    log_line_ = "      Barcode " + type + ": " + data;
    // Only the type that is sent is lowercased in ASCII ("EAN13" to "ean13"); the log line above
    // keeps it as written.
    for (char& c : type) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    body_ = Json::object();
    body_["type"] = type;
    body_["data"] = data;
  }
}

// Works on the text rather than a parsed double, so rounding sees the exact decimal digits and a
// tie such as 10.135 is treated as a tie, which its binary double is not.
double DecimalNumber(std::string_view text, int places) {
  std::string_view digits = text;
  std::string sign;
  // One leading sign is taken; "-" alone leaves nothing and fails below.
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    if (digits[0] == '-') sign = "-";
    digits.remove_prefix(1);
  }
  size_t point = digits.find('.');
  std::string whole(digits.substr(0, point));
  std::string fraction(point == std::string_view::npos ? "" : digits.substr(point + 1));
  // Refuses an empty number ("", "-", ".") and any part that is not all digits, such as "1,5",
  // "1e3", " 1", "inf" or "1.2.3" (its fraction "2.3" holds a point); "12." and ".5" pass with one
  // empty side.
  if ((whole.empty() && fraction.empty()) || (!whole.empty() && !IsDigits(whole)) ||
      (!fraction.empty() && !IsDigits(fraction))) {
    throw std::runtime_error("not a decimal number: \"" + std::string(text) + "\"");
  }
  if (whole.empty()) whole = "0";
  // Worked case "10.125" at 2 places: kept "1012", dropped "5", an exact tie with even last digit
  // 2, so it stays 10.12; "10.1251" has a nonzero digit after the 5, so kept becomes "1013",
  // 10.13.
  if (places >= 0 && fraction.size() > static_cast<size_t>(places)) {
    std::string kept = whole + fraction.substr(0, places);
    std::string dropped = fraction.substr(places);
    bool above_half = dropped[0] > '5' ||
                      (dropped[0] == '5' && dropped.find_first_not_of('0', 1) != std::string::npos);
    bool half = dropped[0] == '5' && !above_half;
    bool odd = (kept.back() - '0') % 2 == 1;
    if (above_half || (half && odd)) kept = Increment(kept);
    // Increment may lengthen kept ("999" to "1000" for 9.999), so the split is taken from the
    // right: the last `places` digits form the fraction. With places 0 the fraction is empty and
    // no point is written.
    whole = kept.substr(0, kept.size() - places);
    fraction = kept.substr(kept.size() - places);
  }
  std::string exact = sign + whole + (fraction.empty() ? "" : "." + fraction);
  double value = 0;
  auto [end, ec] = std::from_chars(exact.data(), exact.data() + exact.size(), value);
  // Digit strings too large for a double fail through ec or the finiteness check.
  if (ec != std::errc() || end != exact.data() + exact.size() || !std::isfinite(value)) {
    throw std::runtime_error("not a decimal number: \"" + std::string(text) + "\"");
  }
  // "-0.001" at 2 places rebuilds as "-0.00", which parses as -0.0; this returns +0.0 instead.
  return value == 0 ? 0.0 : value;  // no negative zero on the wire
}

// A plain whole number is taken first; otherwise a point followed only by zeros counts, "12.00"
// giving 12, while "12.", "12.5" and a whole part the parser refuses give 0.
int32_t TaxRate(std::string_view text) {
  if (std::optional<int32_t> whole = driver::ParseWholeNumber(text)) return *whole;
  size_t point = text.find('.');
  if (point == std::string_view::npos || point + 1 == text.size()) return 0;
  if (text.find_first_not_of('0', point + 1) != std::string_view::npos) return 0;
  return driver::ParseWholeNumber(text.substr(0, point)).value_or(0);
}

Json JsonNumber(double value) {
  // Below 9e15 every whole double is exact and fits int64_t, so the cast loses nothing and -200 is
  // written rather than -200.0; larger or fractional values stay double.
  if (std::trunc(value) == value && std::fabs(value) < 9e15) {
    return static_cast<int64_t>(value);
  }
  return value;
}

}  // namespace native_kkt
