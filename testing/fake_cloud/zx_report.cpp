// The shift report the fake cloud returns, summed from the shift's documents.

#include <charconv>
#include <map>
#include <tuple>

#include "testing/fake_cloud/ledger.h"

namespace verolin::fake_cloud {
namespace {

// The four receipt operations, in the order the report lists the start and current non-nullable
// sums and the ticket entries.
const char* const kOperations[] = {"OPERATION_BUY", "OPERATION_BUY_RETURN", "OPERATION_SELL",
                                   "OPERATION_SELL_RETURN"};

// A missing or non-string field reads as empty text, so such a document is counted under an
// empty-named operation or type rather than failing.
std::string TextAt(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

uint64_t CentsAt(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() ? CentsOf(*it) : 0;
}

// Only unsigned JSON integers count; a negative or fractional value reads as 0.
uint32_t UintAt(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_unsigned() ? it->get<uint32_t>() : 0;
}

// Money coming in (+1) or going out (-1) of the drawer for a receipt kind.
int CashDirection(const std::string& op) {
  // Sales and buy returns bring money in. Everything else, an unknown or empty operation included,
  // counts as money going out.
  return op == "OPERATION_SELL" || op == "OPERATION_BUY_RETURN" ? 1 : -1;
}

struct Counter {
  uint32_t count = 0;
  uint64_t sum = 0;
};

// Receipt totals for one operation in the current shift, except total_count, which counts that
// operation's documents across all shifts the register holds.
struct TicketTotals {
  uint32_t total_count = 0;  // over every shift
  uint32_t count = 0;
  uint64_t sum = 0, discounts = 0, markups = 0, change = 0;
  std::map<std::string, Counter> payments;
};

struct TaxTotals {
  uint64_t turnover = 0, sum = 0;
};

}  // namespace

// Bills may be a decimal string or an unsigned number. A string that does not start with digits
// leaves bills at 0, and a value that is not an object gives 0. {"bills":"12","coins":5} gives
// 1205.
uint64_t CentsOf(const Json& money) {
  if (!money.is_object()) return 0;
  uint64_t bills = 0;
  auto b = money.find("bills");
  if (b != money.end()) {
    if (b->is_string()) {
      const std::string& text = b->get_ref<const std::string&>();
      std::from_chars(text.data(), text.data() + text.size(), bills);
    } else if (b->is_number_unsigned()) {
      bills = b->get<uint64_t>();
    }
  }
  return bills * 100 + UintAt(money, "coins");
}

// Inverse of CentsOf, with bills always written as a string: 1205 gives {"bills":"12","coins":5}.
Json MoneyJson(uint64_t cents) {
  return Json{{"bills", std::to_string(cents / 100)}, {"coins", cents % 100}};
}

// Makes one pass over every document of the register. Documents of other shifts only raise the
// all-time counts. Those of the current shift also feed the ticket totals, sections, taxes, drawer
// cash and revenue.
Json BuildZxReport(const Register& r, bool closing) {
  std::map<std::string, TicketTotals> tickets;
  std::map<std::string, std::map<std::string, Counter>> sections;  // code -> operation -> counter
  std::map<std::tuple<uint32_t, uint32_t>, std::map<std::string, TaxTotals>> taxes;
  std::map<std::string, Counter> placements;
  std::map<std::string, uint32_t> placement_totals;
  int64_t cash = 0, revenue = 0;

  for (const auto& d : r.documents) {
    bool this_shift = d.shift_number == r.shift.number;
    if (d.kind == "cash") {
      std::string op = TextAt(d.body, "operation");
      ++placement_totals[op];
      if (!this_shift) continue;
      uint64_t sum = CentsAt(d.body, "sum");
      ++placements[op].count;
      placements[op].sum += sum;
      // A withdrawal takes money from the drawer; any other placement operation adds to it.
      cash += op == "MONEY_PLACEMENT_WITHDRAWAL" ? -static_cast<int64_t>(sum) : static_cast<int64_t>(sum);
      continue;
    }
    std::string op = TextAt(d.body, "operation");
    TicketTotals& t = tickets[op];
    ++t.total_count;
    if (!this_shift) continue;
    // A receipt without amounts sums as zero.
    const Json& amounts = d.body.contains("amounts") ? d.body["amounts"] : Json::object();
    uint64_t total = CentsAt(amounts, "total");
    ++t.count;
    t.sum += total;
    t.change += CentsAt(amounts, "change");
    // Revenue is signed: a sale of 1000 and a sell return of 300 give 700. A larger return makes
    // it negative, which the report gives as its size with isNegative set.
    revenue += CashDirection(op) * static_cast<int64_t>(total);
    for (const auto& p : d.body.value("payments", Json::array())) {
      std::string type = TextAt(p, "type");
      uint64_t sum = CentsAt(p, "sum");
      ++t.payments[type].count;
      t.payments[type].sum += sum;
      // Only cash payments move the drawer, in the direction of the receipt's operation.
      if (type == "PAYMENT_CASH") cash += CashDirection(op) * static_cast<int64_t>(sum);
    }
    for (const auto& item : d.body.value("items", Json::array())) {
      std::string type = TextAt(item, "type");
      if (type == "ITEM_TYPE_DISCOUNT") t.discounts += CentsAt(item.value("discount", Json::object()), "sum");
      if (type == "ITEM_TYPE_MARKUP") t.markups += CentsAt(item.value("markup", Json::object()), "sum");
      // Discount, markup and any other typed item stop here. An item with no type is treated as a
      // commodity.
      if (!type.empty() && type != "ITEM_TYPE_COMMODITY") continue;
      const Json commodity = item.value("commodity", Json::object());
      uint64_t sum = CentsAt(commodity, "sum");
      // Commodities are grouped by section code, then by operation. A missing code forms the
      // section with an empty name.
      Counter& s = sections[TextAt(commodity, "sectionCode")][op];
      ++s.count;
      s.sum += sum;
      for (const auto& tax : commodity.value("taxes", Json::array())) {
        // Tax groups are keyed by (taxType, percent), and the commodity's whole sum is their
        // turnover. A turnover of 1200 with a tax of 200 later gives a turnoverWithoutTax of 1000.
        TaxTotals& x = taxes[{UintAt(tax, "taxType"), UintAt(tax, "percent")}][op];
        x.turnover += sum;
        x.sum += CentsAt(tax, "sum");
      }
    }
  }

  Json report = {{"dateTime", NowDateTime()}, {"shiftNumber", r.shift.number}};
  Json section_list = Json::array();
  for (const auto& [code, ops] : sections) {
    Json list = Json::array();
    for (const auto& [op, c] : ops) list.push_back({{"operation", op}, {"count", c.count}, {"sum", MoneyJson(c.sum)}});
    section_list.push_back({{"sectionCode", code}, {"operations", list}});
  }
  // Empty lists are left out of the report rather than sent as [].
  if (!section_list.empty()) report["sections"] = section_list;
  Json tax_list = Json::array();
  for (const auto& [key, ops] : taxes) {
    Json list = Json::array();
    for (const auto& [op, x] : ops) {
      list.push_back({{"operation", op}, {"turnover", MoneyJson(x.turnover)}, {"sum", MoneyJson(x.sum)},
                      {"turnoverWithoutTax", MoneyJson(x.turnover - x.sum)}});
    }
    tax_list.push_back({{"taxType", std::get<0>(key)}, {"percent", std::get<1>(key)}, {"operations", list}});
  }
  if (!tax_list.empty()) report["taxes"] = tax_list;
  // Both lists always hold all four operations, with 0 for any operation that has no recorded sum.
  Json start = Json::array(), now = Json::array();
  for (const char* op : kOperations) {
    auto s = r.shift.start_sums.find(op);
    start.push_back({{"operation", op}, {"sum", MoneyJson(s == r.shift.start_sums.end() ? 0 : s->second)}});
    auto n = r.non_nullable_sums.find(op);
    now.push_back({{"operation", op}, {"sum", MoneyJson(n == r.non_nullable_sums.end() ? 0 : n->second)}});
  }
  report["startShiftNonNullableSums"] = start;
  Json ticket_list = Json::array();
  for (const char* op : kOperations) {
    auto it = tickets.find(op);
    // An operation with no receipt in this shift gets no entry, even when earlier shifts had some.
    if (it == tickets.end() || it->second.count == 0) continue;
    const TicketTotals& t = it->second;
    Json payments = Json::array();
    for (const auto& [type, c] : t.payments) {
      payments.push_back({{"payment", type}, {"sum", MoneyJson(c.sum)}, {"count", c.count}});
    }
    Json entry = {{"operation", op}, {"ticketsTotalCount", t.total_count}, {"ticketsCount", t.count},
                  {"ticketsSum", MoneyJson(t.sum)}};
    if (!payments.empty()) entry["payments"] = payments;
    entry["offlineCount"] = 0;
    entry["discountSum"] = MoneyJson(t.discounts);
    entry["markupSum"] = MoneyJson(t.markups);
    entry["changeSum"] = MoneyJson(t.change);
    ticket_list.push_back(entry);
  }
  if (!ticket_list.empty()) report["ticketOperations"] = ticket_list;
  Json placement_list = Json::array();
  // An operation is listed only when this shift has one, though its operationsTotalCount spans
  // every shift. Placement operations other than these two still change cashSum but get no entry.
  for (const char* op : {"MONEY_PLACEMENT_DEPOSIT", "MONEY_PLACEMENT_WITHDRAWAL"}) {
    auto it = placements.find(op);
    if (it == placements.end()) continue;
    placement_list.push_back({{"operation", op}, {"operationsTotalCount", placement_totals[op]},
                              {"operationsCount", it->second.count},
                              {"operationsSum", MoneyJson(it->second.sum)}, {"offlineCount", 0}});
  }
  if (!placement_list.empty()) report["moneyPlacements"] = placement_list;
  // A negative drawer balance is reported as zero.
  report["cashSum"] = MoneyJson(cash < 0 ? 0 : static_cast<uint64_t>(cash));
  report["revenue"] = {{"sum", MoneyJson(static_cast<uint64_t>(revenue < 0 ? -revenue : revenue))},
                       {"isNegative", revenue < 0}};
  report["nonNullableSums"] = now;
  report["openShiftTime"] = r.shift.open_date_time;
  // closeShiftTime appears only in a closing report; openShiftTime is always copied from the
  // shift.
  if (closing) report["closeShiftTime"] = r.shift.close_date_time;
  return report;
}

}  // namespace verolin::fake_cloud
