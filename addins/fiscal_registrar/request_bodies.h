#pragma once
// The request bodies of the receipt and cash methods, built from the host's values. Members
// are in the order the service's records list them.

#include <functional>
#include <string>
#include <string_view>

#include "addins/driver/reply.h"
#include "addins/unt/variant.h"

namespace fiscal_registrar {

// The receipt kind of an opening: "nonFiscal" for a non-fiscal document, else the return or
// the plain kind of a sale ("returnSale", "sale") or of a purchase ("returnBuy", "buy").
std::string TicketType(bool is_fiscal, bool is_return, bool purchase);

// {"ticket_type", "iin", "email", "phone"}.
driver::Json OpenBody(std::string_view ticket_type, const unt::Variant& iin,
                      const unt::Variant& email, const unt::Variant& phone);

// The values of one fiscal line as the host passes them.
struct FiscalLine {
  const unt::Variant& name;
  const unt::Variant& quantity;
  const unt::Variant& price;
  const unt::Variant& amount;
  const unt::Variant& department;
  const unt::Variant& tax;
  const unt::Variant& unit_code;
  const unt::Variant& excise;
  const unt::Variant& product_id;
  const unt::Variant& barcode;
};

// The line's discount (positive) or markup (negative) as an amount: the priced product
// (exact for whole numbers) rounded to 2 places after a constant of 0.00000001 is added,
// less the amount rounded to 2 places. Throws std::invalid_argument for a value that is not
// a finite number, std::out_of_range when the product overflows.
double OfferSum(const unt::Variant& price, const unt::Variant& quantity,
                const unt::Variant& amount);

// {"name", "tax", "price", "quantity", "departament", "offer_sum", "excise", "unit_code",
// "product_id", "barcode"}: price to 2 places, quantity to 3. Throws std::invalid_argument or
// std::out_of_range for a value that is not of its kind (a number that is not finite
// included).
driver::Json ItemBody(const FiscalLine& line);

// {"cash", "card", "credit"}, unrounded. Throws std::invalid_argument for a value that is not
// a finite number.
driver::Json PayBody(const unt::Variant& cash, const unt::Variant& card,
                     const unt::Variant& credit);

// {"cash"}: the amount as a fixed-point value of 4 places (unt::CurrencyAmount), sign kept.
// Throws for a value that is not a finite number or beyond the fixed-point range.
driver::Json CashBody(const unt::Variant& amount);

// The value read as a 32-bit signed integer (numbers rounded to the nearest, halves to even).
// Throws std::invalid_argument when it is not a number, std::out_of_range beyond 32 bits.
int32_t AsInteger(const unt::Variant& value);

// The text with the ASCII capitals A to Z in small letters; other characters unchanged.
std::string LowerAscii(std::string text);

// How an entry line shows a value: `shown(value)` when the value converts, else its own text
// (the request then fails through the guard, which reports why).
std::string EntryText(const unt::Variant& value,
                      const std::function<std::string(const unt::Variant&)>& shown);

}  // namespace fiscal_registrar
