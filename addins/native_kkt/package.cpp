#include "addins/native_kkt/package.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "addins/driver/reply.h"

namespace native_kkt {
namespace {

using driver::Json;

std::string Required(const pugi::xml_node& node, const char* name) {
  pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) {
    throw std::runtime_error(std::string("the attribute ") + name + " of " + node.name() +
                             " is missing");
  }
  return attribute.value();
}

double RequiredNumber(const pugi::xml_node& node, const char* name, int places = -1) {
  std::string text = Required(node, name);
  try {
    return DecimalNumber(text, places);
  } catch (const std::runtime_error&) {
    throw std::runtime_error(std::string("the attribute ") + name + " of " + node.name() +
                             " is not a number: \"" + text + "\"");
  }
}

void CopyOptional(const pugi::xml_node& node, const char* name, const char* key, Json& body) {
  if (pugi::xml_attribute attribute = node.attribute(name)) body[key] = attribute.value();
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Adds one unit in the last place of a digit string ("129" -> "130", "99" -> "100").
std::string Increment(std::string digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

// The code points a character reference may name (no NUL, no surrogate, nothing past U+10FFFF).
bool IsXmlChar(unsigned long long c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// What pugixml lets through although it is not well-formed XML: a reference other than the five
// predefined entities and character references (no DOCTYPE declares others), and an attribute
// named twice (which value would be meant is unknown).
void CheckWellFormedRest(std::string_view text, const pugi::xml_node& root) {
  auto fail = [](const std::string& what) {
    throw std::runtime_error("the package is not well-formed XML: " + what);
  };
  static constexpr std::pair<std::string_view, std::string_view> kSkipped[] = {
      {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  for (size_t i = 0; i < text.size(); ++i) {
    bool skipped = false;
    for (auto [open, close] : kSkipped) {
      if (text.substr(i, open.size()) == open) {
        size_t end = text.find(close, i + open.size());
        i = end == std::string_view::npos ? text.size() : end + close.size() - 1;
        skipped = true;
        break;
      }
    }
    if (skipped || text[i] != '&') continue;
    // The longest reference that can be valid is short: look no further, so the scan stays linear.
    std::string_view rest = text.substr(i + 1, 12);
    size_t semicolon = rest.find(';');
    std::string_view name = rest.substr(0, semicolon == std::string_view::npos ? 0 : semicolon);
    bool known = name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
    if (!known && name.size() > 1 && name[0] == '#') {
      bool hex = name[1] == 'x';
      std::string_view digits = name.substr(hex ? 2 : 1);
      auto is_digit = [hex](unsigned char c) {
        return hex ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
      };
      known = !digits.empty() && std::all_of(digits.begin(), digits.end(), is_digit) &&
              IsXmlChar(std::stoull(std::string(digits), nullptr, hex ? 16 : 10));
    }
    if (!known) fail("\"&\" at offset " + std::to_string(i) + " starts no known reference");
  }
  struct DuplicateAttributes : pugi::xml_tree_walker {
    bool for_each(pugi::xml_node& node) override {
      std::unordered_set<std::string_view> names;
      for (pugi::xml_attribute a : node.attributes()) {
        if (!names.insert(a.name()).second) {
          duplicate =
              std::string("the attribute ") + a.name() + " of " + node.name() + " is given twice";
          return false;
        }
      }
      return true;
    }
    std::string duplicate;
  } walker;
  pugi::xml_node top = root;
  walker.for_each(top);
  if (walker.duplicate.empty()) top.traverse(walker);
  if (!walker.duplicate.empty()) fail(walker.duplicate);
}

}  // namespace

void ReadPackage(std::string_view text, pugi::xml_document& doc) {
  // Fragment mode keeps what stands beside the root, so that a second root or stray text is seen.
  pugi::xml_parse_result parsed = doc.load_buffer(
      text.data(), text.size(), pugi::parse_default | pugi::parse_doctype | pugi::parse_fragment,
      pugi::encoding_utf8);
  if (!parsed) {
    throw std::runtime_error(std::string("the package is not well-formed XML: ") +
                             parsed.description() + " at offset " +
                             std::to_string(parsed.offset));
  }
  int roots = 0;
  for (pugi::xml_node node : doc.children()) {
    if (node.type() == pugi::node_doctype) {
      throw std::runtime_error("the package declares a DOCTYPE, which is not accepted");
    }
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      throw std::runtime_error("the package is not well-formed XML: text outside the root element");
    }
    if (node.type() == pugi::node_element) ++roots;
  }
  if (roots == 0) throw std::runtime_error("the package has no root element");
  if (roots > 1) {
    throw std::runtime_error("the package is not well-formed XML: more than one root element");
  }
  CheckWellFormedRest(text, doc.document_element());
}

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

Json CloseBody(const pugi::xml_node& payments) {
  Json body = Json::object();
  body["cash"] = JsonNumber(RequiredNumber(payments, "Cash"));
  body["card"] = JsonNumber(RequiredNumber(payments, "ElectronicPayment"));
  body["credit"] = JsonNumber(RequiredNumber(payments, "Credit"));
  // The close route has no payment kind for it; it must still be a number.
  RequiredNumber(payments, "AdvancePayment");
  return body;
}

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
    for (char& c : type) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    body_ = Json::object();
    body_["type"] = type;
    body_["data"] = data;
  }
}

double DecimalNumber(std::string_view text, int places) {
  std::string_view digits = text;
  std::string sign;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    if (digits[0] == '-') sign = "-";
    digits.remove_prefix(1);
  }
  size_t point = digits.find('.');
  std::string whole(digits.substr(0, point));
  std::string fraction(point == std::string_view::npos ? "" : digits.substr(point + 1));
  if ((whole.empty() && fraction.empty()) || (!whole.empty() && !IsDigits(whole)) ||
      (!fraction.empty() && !IsDigits(fraction))) {
    throw std::runtime_error("not a decimal number: \"" + std::string(text) + "\"");
  }
  if (whole.empty()) whole = "0";
  if (places >= 0 && fraction.size() > static_cast<size_t>(places)) {
    std::string kept = whole + fraction.substr(0, places);
    std::string dropped = fraction.substr(places);
    bool above_half = dropped[0] > '5' ||
                      (dropped[0] == '5' && dropped.find_first_not_of('0', 1) != std::string::npos);
    bool half = dropped[0] == '5' && !above_half;
    bool odd = (kept.back() - '0') % 2 == 1;
    if (above_half || (half && odd)) kept = Increment(kept);
    whole = kept.substr(0, kept.size() - places);
    fraction = kept.substr(kept.size() - places);
  }
  std::string exact = sign + whole + (fraction.empty() ? "" : "." + fraction);
  double value = 0;
  auto [end, ec] = std::from_chars(exact.data(), exact.data() + exact.size(), value);
  if (ec != std::errc() || end != exact.data() + exact.size() || !std::isfinite(value)) {
    throw std::runtime_error("not a decimal number: \"" + std::string(text) + "\"");
  }
  return value == 0 ? 0.0 : value;  // no negative zero on the wire
}

int32_t TaxRate(std::string_view text) {
  if (std::optional<int32_t> whole = driver::ParseWholeNumber(text)) return *whole;
  size_t point = text.find('.');
  if (point == std::string_view::npos || point + 1 == text.size()) return 0;
  if (text.find_first_not_of('0', point + 1) != std::string_view::npos) return 0;
  return driver::ParseWholeNumber(text.substr(0, point)).value_or(0);
}

Json JsonNumber(double value) {
  if (std::trunc(value) == value && std::fabs(value) < 9e15) {
    return static_cast<int64_t>(value);
  }
  return value;
}

}  // namespace native_kkt
