#pragma once
// Reading the host's XML packages (receipt, text document) into the service's request
// bodies. Every function throws std::runtime_error with a clear text for a package it
// cannot read: malformed XML, a DOCTYPE, a missing required attribute, a number that is none.

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "addins/driver/reply.h"

namespace native_kkt {

// Parses `text` as UTF-8 XML (whatever its declaration says) without expanding anything but the
// predefined entities and character references. Throws for an empty text, for one that is not
// well-formed XML 1.0 and for a document that declares a DOCTYPE.
void ReadPackage(std::string_view text, pugi::xml_document& doc);

// The open body of a receipt: "ticket_type" (PaymentType 1 to 4), "email", "phone", "iin"
// as present.
driver::Json OpenBody(const pugi::xml_node& parameters);
// The item body of a FiscalString: "name", "tax", "price", "quantity", "offer_sum" and
// "unit_code" when present.
driver::Json ItemBody(const pugi::xml_node& fiscal_string);
// The close body of Payments: "cash", "card", "credit" (AdvancePayment is checked, not sent).
driver::Json CloseBody(const pugi::xml_node& payments);

// A text line or barcode of a package and the request that prints it.
class PackageLine {
 public:
  // Nullopt-like: `valid()` is false for a child that is neither TextString nor Barcode.
  explicit PackageLine(const pugi::xml_node& node);
  bool valid() const { return !route_.empty(); }
  const std::string& name() const { return name_; }
  const std::string& route() const { return route_; }
  const driver::Json& body() const { return body_; }
  // "      Text: <text>" or "      Barcode <type>: <data>".
  const std::string& log_line() const { return log_line_; }

 private:
  std::string name_, route_, log_line_;
  driver::Json body_;
};

// A decimal text ("-12.5", "3", ".5") as a number; `places` >= 0 rounds it to that many
// decimal places with ties to the even neighbour, exactly on the text.
// Throws for a text that is not a plain decimal number.
double DecimalNumber(std::string_view text, int places = -1);

// A tax rate: a whole number, also one written with zero decimals ("12.00"); anything else 0.
int32_t TaxRate(std::string_view text);

// A number as a JSON value: whole values without a fraction ("-200", not "-200.0").
driver::Json JsonNumber(double value);

}  // namespace native_kkt
