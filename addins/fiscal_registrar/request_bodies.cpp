/*
 * Turns the host's variant values into JSON request bodies for a receipt's opening, its lines, its
 * payments and cash sums. IsWholeKind and WholeValue let PricedProduct and AsInteger read integer
 * variants exactly; other values go through their double or text form. OfferSum derives a line's
 * discount, which ItemBody sends beside the rounded price and quantity. AsInteger throws
 * std::out_of_range for a value beyond 32 bits, and OfferSum throws it for a result that is not
 * finite.
 */
#include "addins/fiscal_registrar/request_bodies.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "addins/unt/rounding.h"

namespace fiscal_registrar {
namespace {

bool IsWholeKind(const unt::Variant& v) {
  using K = unt::Variant::Kind;
  switch (v.kind()) {
    case K::kI1: case K::kI2: case K::kI4: case K::kI8:
    case K::kUI1: case K::kUI2: case K::kUI4: case K::kUI8:
      return true;
    default:
      return false;
  }
}

// The value of a whole-number kind; false when it does not fit 64 signed bits.
bool WholeValue(const unt::Variant& v, int64_t& out) {
  // Any integral alternative but bool is accepted. A uint64_t above INT64_MAX, such as 2^63,
  // returns false and leaves out untouched.
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
          if constexpr (std::is_same_v<T, uint64_t>) {
            if (x > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
          }
          out = static_cast<int64_t>(x);
          return true;
        } else {
          return false;
        }
      },
      v.value());
}

// Price × quantity as the host passed them: exact when both are whole numbers.
unt::WidestFloat PricedProduct(const unt::Variant& price, const unt::Variant& quantity) {
  int64_t p = 0, q = 0, product = 0;
  // For example, 3 × 7 gives exactly 21. When either value is not whole, or the product overflows
  // as 2^32 × 2^32 does, the double product below is used instead.
  if (IsWholeKind(price) && IsWholeKind(quantity) && WholeValue(price, p) &&
      WholeValue(quantity, q) && !__builtin_mul_overflow(p, q, &product)) {
    return static_cast<unt::WidestFloat>(product);
  }
  return price.ToDouble() * quantity.ToDouble();
}

}  // namespace

// The fiscal flag is checked first, so a non-fiscal document is "nonFiscal" whatever is_return and
// purchase say.
std::string TicketType(bool is_fiscal, bool is_return, bool purchase) {
  if (!is_fiscal) return "nonFiscal";
  if (purchase) return is_return ? "returnBuy" : "buy";
  return is_return ? "returnSale" : "sale";
}

driver::Json OpenBody(std::string_view ticket_type, const unt::Variant& iin,
                      const unt::Variant& email, const unt::Variant& phone) {
  driver::Json body;
  body["ticket_type"] = ticket_type;
  body["iin"] = iin.ToText();
  body["email"] = email.ToText();
  body["phone"] = phone.ToText();
  return body;
}

double OfferSum(const unt::Variant& price, const unt::Variant& quantity,
                const unt::Variant& amount) {
  // Added to the product only, so that a product ending in 5 after the cents rounds up.
  const unt::WidestFloat added = unt::WidestFloat(1) / unt::WidestFloat(100000000);
  // The constant moves a tie off the midpoint. For example, 0.25 × 0.5 gives 0.125, which becomes
  // 0.12500001 before rounding to two places, while the amount is rounded with no such shift.
  unt::WidestFloat product = unt::RoundHalfEven(PricedProduct(price, quantity) + added, 2);
  unt::WidestFloat rounded_amount = unt::RoundHalfEven(amount.ToDouble(), 2);
  double offer_sum = unt::SnapToDecimals(product - rounded_amount, 2);
  // Finite values whose product overflows: JSON has no infinity.
  if (!std::isfinite(offer_sum)) {
    throw std::out_of_range("the discount of " + price.ToText() + " x " + quantity.ToText() +
                            " is beyond any number");
  }
  return offer_sum;
}

// Price and quantity go out rounded, but OfferSum gets the original variants, so the discount
// comes from the unrounded product.
driver::Json ItemBody(const FiscalLine& line) {
  driver::Json body;
  body["name"] = line.name.ToText();
  body["tax"] = line.tax.ToDouble();
  body["price"] = unt::RoundDecimals(line.price.ToDouble(), 2);
  body["quantity"] = unt::RoundDecimals(line.quantity.ToDouble(), 3);
  body["departament"] = AsInteger(line.department);
  body["offer_sum"] = OfferSum(line.price, line.quantity, line.amount);
  body["excise"] = line.excise.ToText();
  body["unit_code"] = line.unit_code.ToText();
  body["product_id"] = line.product_id.ToText();
  body["barcode"] = line.barcode.ToText();
  return body;
}

driver::Json PayBody(const unt::Variant& cash, const unt::Variant& card,
                     const unt::Variant& credit) {
  driver::Json body;
  body["cash"] = cash.ToDouble();
  body["card"] = card.ToDouble();
  body["credit"] = credit.ToDouble();
  return body;
}

driver::Json CashBody(const unt::Variant& amount) {
  driver::Json body;
  body["cash"] = unt::CurrencyAmount(amount.ToDouble());
  return body;
}

int32_t AsInteger(const unt::Variant& value) {
  int64_t whole = 0;
  if (IsWholeKind(value)) {
    // A uint64_t beyond int64 becomes INT64_MAX, so the 32-bit check below rejects it.
    if (!WholeValue(value, whole)) whole = std::numeric_limits<int64_t>::max();
  } else {
    double number = std::nearbyint(value.ToDouble());
    // The negated test also throws for NaN, for which every comparison is false. The 2^32 bound
    // keeps the int64_t cast defined, and 3e9 passes it only to fail the 32-bit check below.
    if (!(std::fabs(number) <= 4294967296.0)) {
      throw std::out_of_range("\"" + value.ToText() + "\" is not a 32-bit integer");
    }
    whole = static_cast<int64_t>(number);
  }
  if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max()) {
    throw std::out_of_range("\"" + value.ToText() + "\" is not a 32-bit integer");
  }
  return static_cast<int32_t>(whole);
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string EntryText(const unt::Variant& value,
                      const std::function<std::string(const unt::Variant&)>& shown) {
  try {
    return shown(value);
  } catch (const std::exception&) {
    return value.ToText();
  }
}

}  // namespace fiscal_registrar
