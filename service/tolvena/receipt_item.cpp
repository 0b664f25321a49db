/*
 * Builds receipt positions from a TicketItem and keeps the ticket's total current. AddItem
 * converts the item's doubles to exact decimals and checks signs, the per-position limit, the
 * quantity range and the name length. It then fills a commodity position with price, quantity in
 * thousandths, sum, marking code or product id or barcode, unit type and a VAT record. A nonzero
 * offer becomes a separate discount or markup position right after the commodity. Both positions
 * are added only if they fit the receipt's byte budget, and the total is then rebuilt from the
 * signed amount of every position.
 */
#include <cstdint>
#include <limits>
#include <map>

#include "common/gofmt.h"
#include "common/log_text.h"
#include "common/utf8.h"
#include "logging/applog.h"
#include "protocol/v125/ticket.pb.h"
#include "service/tolvena/item_text.h"
#include "service/tolvena/layout.h"
#include "service/tolvena/money.h"
#include "service/tolvena/receipt.h"
#include "service/tolvena/register_settings.h"

namespace verolin::tolvena {
namespace {

using kkm::proto::TicketRequest;
using Item = TicketRequest::Item;

// Tax type written into every VAT record that AddTax builds.
constexpr uint32_t kVat = 100;

uint32_t TaxationNumber(const std::string& name) {
  // An unknown or empty taxation name gives 0.
  static const std::map<std::string, uint32_t> table = {{"STS", 100}, {"RTS", 101}, {"TRFF", 102}, {"TRBP", 103}};
  auto it = table.find(name);
  return it == table.end() ? 0 : it->second;
}

// Finds the unit type for a unit code. An empty code returns the default as given. A known code
// returns its row's type. Otherwise default_type is looked up as a unit name, and the default
// itself is returned when that fails too.
std::string UnitType(const std::string& unit_code, const std::string& default_type) {
  if (unit_code.empty()) return default_type;
  for (const auto& row : UnitCodes()) {
    if (row.Code == unit_code) return row.Type;
  }
  for (const auto& row : UnitCodes()) {
    if (row.Name == default_type) return row.Type;
  }
  return default_type;
}

// Appends rather than replaces, so calling it twice with the same key leaves two pairs.
void AddPair(Item::Commodity* commodity, const char* key, const std::string& value) {
  auto* pair = commodity->add_auxiliary();
  pair->set_key(key);
  pair->set_value(value);
}

// The item's numbers as exact decimals.
struct ItemNumbers {
  Decimal tax, price, quantity, offer_percent, offer_sum;
};

// Each double goes through AmountOf under its field name. The first failing field returns its
// error, and the fields after it are not read.
Result<ItemNumbers> NumbersOf(const TicketItem& item) {
  ItemNumbers n;
  struct Field {
    double value;
    const char* what;
    Decimal* out;
  };
  for (const Field& f : {Field{item.Tax, "tax", &n.tax}, Field{item.Price, "price", &n.price},
                         Field{item.Quantity, "quantity", &n.quantity},
                         Field{item.OfferPrecent, "offer_precent", &n.offer_percent},
                         Field{item.OfferSum, "offer_sum", &n.offer_sum}}) {
    auto d = AmountOf(f.value, f.what);
    if (!d.ok()) return d.error();
    *f.out = *d;
  }
  return n;
}

// The VAT record of a commodity: rate x sum / (rate + 100), included in the sum.
Error AddTax(Item::Commodity* commodity, const Decimal& rate, const Configuration& configuration) {
  // The rate in thousandths of a per cent, e.g. 12.5 gives 12500. It must fit the unsigned 32-bit
  // field.
  auto percent = (rate * Decimal::FromInt(1000)).WholeUnits();
  if (!percent.ok() || *percent > std::numeric_limits<uint32_t>::max()) {
    return Error::New(Sprintf("ошибочная ставка НДС: %v", rate));
  }
  // Example: rate 12 on a sum of 300 gives 3600 / 112 = 32.142857, stored as 32.14 after rounding
  // to two places.
  auto share = (rate * MoneyToDecimal(commodity->sum())).Div(rate + Decimal::FromInt(100));
  if (!share.ok()) return share.error();
  auto* tax = commodity->add_taxes();
  tax->set_tax_type(kVat);
  tax->set_taxation_type(TaxationNumber(configuration.taxation_type));
  tax->set_percent(static_cast<uint32_t>(*percent));
  if (Error err = DecimalToMoney(share->Round(2), tax->mutable_sum())) return err;
  tax->set_is_in_total_sum(true);
  return Error();
}

// The discount or markup position of an item, built step by step: a later step sets the type and
// replaces the record of its own kind, a record of the other kind stays.
Error BuildModifier(const ItemNumbers& n, Item::Commodity* commodity, Item* modifier) {
  // The commodity's sum is already rounded to two places, so percentage offers are taken from that
  // rounded sum.
  const Decimal sum = MoneyToDecimal(commodity->sum());
  const Decimal hundred = Decimal::FromInt(100);
  auto set = [&](bool discount, const std::string& name, const Decimal& amount, const std::string& pair) {
    modifier->set_type(discount ? Item::ITEM_TYPE_DISCOUNT : Item::ITEM_TYPE_MARKUP);
    auto* record = discount ? modifier->mutable_discount() : modifier->mutable_markup();
    record->Clear();
    record->set_name(name);
    AddPair(commodity, discount ? "DISCOUNT" : "MARKUP", pair);
    return DecimalToMoney(amount, record->mutable_sum());
  };
  // Example: offer_sum 10 with offer_percent 5 on a sum of 300. The first step writes a discount
  // of 10, the percent step replaces it with 15, and the commodity keeps two DISCOUNT pairs.
  if (n.offer_sum.Sign() > 0) {
    if (Error err = set(true, "Скидка", n.offer_sum, n.offer_sum.String())) return err;
  }
  // A negative offer_sum is a markup of its absolute value. A later positive percent switches the
  // type to discount but leaves this markup record in place.
  if (n.offer_sum.Sign() < 0) {
    Decimal a = n.offer_sum.Abs();
    if (Error err = set(false, "Надбавка", a, a.String())) return err;
  }
  if (n.offer_percent.Sign() != 0) {
    bool discount = n.offer_percent.Sign() > 0;
    Decimal p = n.offer_percent.Abs();
    // Example: offer_percent -2.5 on a sum of 300 gives a markup of 7.5, named with the text 2.5%.
    auto amount = (p * sum).Div(hundred);
    if (!amount.ok()) return amount.error();
    std::string text = p.String() + "%";
    if (Error err = set(discount, (discount ? "Скидка " : "Надбавка ") + text, *amount, text)) return err;
  }
  // A discount beyond the item's sum could take the total below 0, which the money record (it has
  // no sign) would send as a positive total. A markup, of any size, cannot.
  if (n.offer_percent > hundred) return Error::New(Sprintf("скидка %v%% больше 100%%", n.offer_percent));
  // Example: offer_sum 350 on a sum of 300 is refused here.
  if (modifier->type() == Item::ITEM_TYPE_DISCOUNT && MoneyToDecimal(modifier->discount().sum()) > sum) {
    return Error::New(Sprintf("скидка %v больше суммы позиции %v", MoneyToDecimal(modifier->discount().sum()), sum));
  }
  return Error();
}

// The signed amount a position adds to the total.
Decimal PositionAmount(const Item& item) {
  // A missing sub-record counts as 0, and each amount is rounded to two places before it is added.
  auto amount = [](bool has, const kkm::proto::Money& money) { return has ? MoneyToDecimal(money).Round(2) : Decimal(); };
  switch (item.type()) {
    case Item::ITEM_TYPE_COMMODITY:
      return amount(item.has_commodity(), item.commodity().sum());
    case Item::ITEM_TYPE_STORNO_COMMODITY:
      return -amount(item.has_storno_commodity(), item.storno_commodity().sum());
    case Item::ITEM_TYPE_MARKUP:
      return amount(item.has_markup(), item.markup().sum());
    case Item::ITEM_TYPE_STORNO_MARKUP:
      return -amount(item.has_storno_markup(), item.storno_markup().sum());
    case Item::ITEM_TYPE_DISCOUNT:
      return -amount(item.has_discount(), item.discount().sum());
    case Item::ITEM_TYPE_STORNO_DISCOUNT:
      return amount(item.has_storno_discount(), item.storno_discount().sum());
  }
  // A type not handled above adds nothing to the total.
  return Decimal();
}

// Sums the signed amounts of all positions into the total, then resets taken and change to zero.
// Callers that need taken and change must write them after this call.
Error Totals(TicketRequest* ticket) {
  Decimal total;
  for (const Item& item : ticket->items()) total = total + PositionAmount(item);
  logging::Debug("Total: %v", total);
  auto* amounts = ticket->mutable_amounts();
  amounts->Clear();
  if (Error err = DecimalToMoney(total, amounts->mutable_total())) return err;
  // The results of these two zero writes are not checked.
  DecimalToMoney(Decimal(), amounts->mutable_taken());
  DecimalToMoney(Decimal(), amounts->mutable_change());
  return Error();
}

}  // namespace

// The open ticket is dereferenced unchecked, so callers check it first, as CloseFiscalDoc does.
Error calculateTotalTicket(Tolvena::Session& session) { return Totals(session.ticket()->ticket.get()); }

Error AddItem(Tolvena::Session& session, const TicketItem& item) {
  if (!session.ticket()) return Error::New("необходимо открыть документ");
  auto settings = ReceiptSettingsOf(session.Ecr());
  if (!settings.ok()) return settings.error();
  const Preferences& prefs = *settings->preferences;
  auto numbers = NumbersOf(item);
  if (!numbers.ok()) return numbers.error();
  const ItemNumbers& n = *numbers;

  if (n.price.Sign() < 0) return Error::New(Sprintf("цена не может быть отрицательной: %v", n.price));
  if (n.quantity.Sign() < 0) return Error::New(Sprintf("количество не может быть отрицательным: %v", n.quantity));
  // The limit is compared against the unrounded price times the unrounded quantity.
  if (n.price * n.quantity > Decimal::FromInt(prefs.operation_total_limit)) {
    return Error::New(Sprintf("ограничение на позицию = %v", prefs.operation_total_limit));
  }
  const Decimal price = n.price.Round(2);
  const Decimal quantity = n.quantity.Round(3);
  // Example: a quantity of 1.5 becomes 1500 thousandths.
  auto thousandths = (quantity * Decimal::FromInt(1000)).WholeUnits();
  if (!thousandths.ok() || *thousandths > std::numeric_limits<uint32_t>::max()) {
    return Error::New(Sprintf("количество слишком велико: %v", quantity));
  }
  // The limit counts code points, not bytes, so Cyrillic names are not cut short by their two-byte
  // UTF-8 form.
  if (CodePoints(item.Name) > kMaxItemNameChars) {
    return Error::New(Sprintf("ограничение на длину наименования = %v символов", kMaxItemNameChars));
  }
  logging::Debug("item %v", LogText(item.GoString()));

  Item position;
  position.set_type(Item::ITEM_TYPE_COMMODITY);
  auto* commodity = position.mutable_commodity();
  commodity->set_name(item.Name.empty() ? prefs.default_item_name : clearText(item.Name));
  commodity->set_section_code(std::to_string(item.Department));
  commodity->set_quantity(static_cast<uint32_t>(*thousandths));
  if (Error err = DecimalToMoney(price, commodity->mutable_price())) return err;
  if (Error err = DecimalToMoney((quantity * price).Round(2), commodity->mutable_sum())) return err;

  if (!item.Excise.empty()) {
    // A mark that starts with 14 digits is set only when isRegexpted reports it found, and then as
    // the code it returns. Any other mark is stored as it is.
    if (item.Excise.size() >= 14 && isInt(std::string_view(item.Excise).substr(0, 14))) {
      MarkingCode marking = isRegexpted(item.Excise);
      if (marking.found) commodity->set_excise_stamp(marking.code);
    } else {
      commodity->set_excise_stamp(item.Excise);
    }
  }
  // A product id takes the place of a barcode. The barcode is used only when no id is given.
  if (!item.ProductId.empty()) {
    commodity->set_product_id(item.ProductId);
  } else if (!item.Barcode.empty()) {
    commodity->set_barcode(item.Barcode);
  }
  AddPair(commodity, "UNIT_TYPE", UnitType(item.UnitCode, prefs.default_item_type));
  // A zero or negative tax rate adds no VAT record.
  if (n.tax.Sign() > 0) {
    if (Error err = AddTax(commodity, n.tax, *settings->configuration)) return err;
  }

  std::optional<Item> modifier;
  if (!n.offer_sum.IsZero() || !n.offer_percent.IsZero()) {
    modifier.emplace();
    if (Error err = BuildModifier(n, commodity, &*modifier)) return err;
  }

  OpenReceipt& receipt = *session.ticket();
  const size_t bytes = position.SpaceUsedLong() + (modifier ? modifier->SpaceUsedLong() : 0);
  // The check is written as a subtraction so it cannot overflow. receipt.bytes grows only after
  // the check passes, so it never exceeds the limit.
  if (bytes > kMaxReceiptBytes - receipt.bytes) {
    return Error::New(Sprintf("ограничение на размер чека = %v МБ", kMaxReceiptBytes >> 20));
  }
  receipt.bytes += bytes;
  TicketRequest& ticket = *receipt.ticket;
  *ticket.add_items() = std::move(position);
  // The modifier goes right after its commodity, and the printed receipt relies on that order.
  if (modifier) *ticket.add_items() = std::move(*modifier);
  return Totals(&ticket);
}

}  // namespace verolin::tolvena
