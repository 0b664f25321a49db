// A registered receipt or cash document on paper: header, body, footer, drawer pulse, cut.

#include <charconv>
#include <string_view>

#include "common/gofmt.h"
#include "common/log_text.h"
#include "logging/applog.h"
#include "printing/uniprint/format.h"
#include "printing/uniprint/module.h"
#include "protocol/v125/protocol.h"
#include "protocol/v125/report.pb.h"
#include "protocol/v125/ticket.pb.h"
#include "service/tolvena/cloud_records.h"
#include "service/tolvena/layout.h"
#include "service/tolvena/layout_sheet.h"
#include "service/tolvena/message_time.h"

namespace verolin::tolvena {
namespace {

using kkm::proto::TicketRequest;
using Item = TicketRequest::Item;

// A member the cloud sends as text (fiscal sign, QR link): a text as it is, a number as its JSON
// text without exponent, a Boolean as true or false. None for null, objects and lists.
std::optional<std::string> PrintedText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>(), std::chars_format::fixed);
    return std::string(buf, r.ptr);
  }
  return std::nullopt;
}

// Reads the member `key` of `data` into `message`; an absent member fails like a null one.
Error ReadMember(const Json& data, const char* key, google::protobuf::Message* message) {
  auto it = data.find(key);
  const std::string json =
      it == data.end() ? "null" : it->dump(-1, ' ', false, Json::error_handler_t::replace);
  Error err = protocol::ReadJson(json, message);
  if (err) logging::Error("Unmarshal error: %v", LogText(err.message()));
  return err;
}

// The receipt's tax rate: thousandths of a per cent without trailing zeros (12500 gives 12.5).
std::string ReceiptRate(uint32_t percent) {
  std::string text = Sprintf("%d", percent / 1000);
  if (uint32_t rest = percent % 1000) {
    std::string fraction = Sprintf("%.3d", rest);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text;
}

// The unit text of an item: the unit table's name of its "UNIT_TYPE", else the register's
// default unit; "" when the item names no unit.
template <typename Goods>
std::string UnitText(const Goods& goods, const CashRegister* ecr) {
  for (const auto& pair : goods.auxiliary()) {
    if (pair.key() != "UNIT_TYPE") continue;
    for (const UnitCode& unit : UnitCodes()) {
      if (unit.Type == pair.value()) return unit.Name;
    }
    if (ecr && ecr->data && ecr->data->preferences) return ecr->data->preferences->default_item_type;
    return "";
  }
  return "";
}

// The name and amount lines of goods, sold or cancelled.
template <typename Goods>
void PrintGoods(Sheet& sheet, int n, const Goods& goods, const CashRegister* ecr) {
  sheet.Line(0, 0, Sprintf("%d. %s", n, goods.name()));
  sheet.RL(Sprintf("%s %s x %s", uniprint::FormatedQuantity(goods.quantity()), UnitText(goods, ecr),
                   FormatedMoney(&goods.price())),
           FormatedMoney(&goods.sum()));
}

const TicketRequest::Modifier* ModifierOf(const Item& item) {
  switch (item.type()) {
    case Item::ITEM_TYPE_MARKUP: return &item.markup();
    case Item::ITEM_TYPE_STORNO_MARKUP: return &item.storno_markup();
    case Item::ITEM_TYPE_DISCOUNT: return &item.discount();
    case Item::ITEM_TYPE_STORNO_DISCOUNT: return &item.storno_discount();
    default: return nullptr;
  }
}

void PrintItem(Sheet& sheet, int n, const Item& item, const CashRegister* ecr) {
  if (item.type() == Item::ITEM_TYPE_COMMODITY) {
    PrintGoods(sheet, n, item.commodity(), ecr);
    for (const auto& tax : item.commodity().taxes()) {
      sheet.RL(sheet.caption(15) + " " + ReceiptRate(tax.percent()) + "%", FormatedMoney(&tax.sum()));
    }
  } else if (item.type() == Item::ITEM_TYPE_STORNO_COMMODITY) {
    sheet.Line(1, 0, getItemTypeName(item.type(), sheet.language()));
    PrintGoods(sheet, n, item.storno_commodity(), ecr);
    for (const auto& tax : item.storno_commodity().taxes()) {
      sheet.Line(2, 0, Sprintf("%v: %s", sheet.caption(14), FormatedMoney(&tax.sum())));
    }
  } else if (const TicketRequest::Modifier* m = ModifierOf(item)) {
    sheet.RL(getItemTypeName(item.type(), sheet.language()), FormatedMoney(&m->sum()));
  }
}

void PrintReceiptBody(Sheet& sheet, const TicketRequest& ticket, const CashRegister* ecr) {
  if (ticket.has_extension_options()) {
    const auto& ext = ticket.extension_options();
    sheet.Line(0, 0, Label(sheet, 16));
    if (ext.has_customer_iin_or_bin()) sheet.Line(0, 0, sheet.caption(0) + ": " + ext.customer_iin_or_bin());
    if (ext.has_customer_phone()) sheet.Line(0, 0, "Телефон: " + ext.customer_phone());
    if (ext.has_customer_email()) sheet.Line(0, 0, "email: " + ext.customer_email());
  }
  sheet.Line(1, 2, getOperationName(ticket.operation(), sheet.language()));
  int n = 0;
  for (const Item& item : ticket.items()) PrintItem(sheet, ++n, item, ecr);
  sheet.RL(sheet.caption(7), FormatedMoney(&ticket.amounts().total()), 1);
  for (const auto& payment : ticket.payments()) {
    sheet.RL(getPaymentName(payment.type(), sheet.language()), FormatedMoney(&payment.sum()));
  }
  const auto& amounts = ticket.amounts();
  if (amounts.has_change() && (amounts.change().bills() != 0 || amounts.change().coins() != 0)) {
    sheet.RL(sheet.caption(9), FormatedMoney(&amounts.change()));
  }
}

void PrintFooter(Sheet& sheet, const TicketResponse& r) {
  if (r.fdo) {
    sheet.Line(1, 0, sheet.language() == 1 ? r.fdo->name_kk + " ФДО" : "ОФД " + r.fdo->name_ru);
  }
  if (r.offline) {
    sheet.Line(1, 0, "!! Автономный режим !!");
    if (auto number = PrintedText(r.offline_ticket_number)) {
      sheet.Line(1, 0, Sprintf("%v: %v", sheet.caption(10), *number));
    }
  }
  if (auto number = PrintedText(r.ticket_number)) {
    sheet.Line(1, 0, Sprintf("%v: %v", sheet.caption(10), *number));
  }
  sheet.Line(1, 0, sheet.caption(11));
  if (r.fdo) sheet.Line(1, 0, r.fdo->url);
  // A link the printer cannot draw (empty, too long) is left out: the registered document still
  // prints whole, pulse and cut included, and the log says why its code is missing.
  if (auto link = PrintedText(r.qr_code); link && sheet.ok()) {
    const bool as_image = sheet.job().printer.PrinterEscPos.QRAsImg;
    if (Error why = uniprint::CheckQR(sheet.job().printer, *link, as_image)) {
      logging::Warn("{PRN} the QR code was left out of the document: %v", why);
    } else {
      sheet.Step(uniprint::PrintQR(*link, as_image));
    }
  }
}

void PrintHeader(Sheet& sheet, const TicketResponse& r, const CashRegister* ecr) {
  PrintBaseHeader(sheet, ecr);
  PrintNumbersLine(sheet, r.shift_document_number, r.shift_number);
  WallClock t = ParseMessageTime(r.message_time).value_or(WallClock{});
  PrintDateTimeLine(sheet, t.year, t.month, t.day, t.hour, t.minute);
}

// The body and footer of a document whose `data` is an object.
void PrintDocument(Sheet& sheet, const TicketResponse& r, const CashRegister* ecr) {
  if (r.command == "COMMAND_MONEY_PLACEMENT") {
    kkm::proto::MoneyPlacementRequest placement;
    if (Error err = ReadMember(r.data, "moneyPlacement", &placement)) return sheet.Step(err);
    sheet.Line(1, 2, getMoneyPlacementName(placement.operation(), sheet.language()));
    sheet.RL(sheet.caption(7), FormatedMoney(&placement.sum()), 1);
  } else {
    TicketRequest ticket;
    if (Error err = ReadMember(r.data, "ticket", &ticket)) return sheet.Step(err);
    PrintReceiptBody(sheet, ticket, ecr);
  }
  PrintFooter(sheet, r);
}

}  // namespace

Error PrintTicket(const TicketResponse& response, const CashRegister* ecr, const JobContext& job) {
  if (!job.printer.Enable) return Error();
  if (Error err = uniprint::NewPrinter(job.printer)) return err;
  Sheet sheet(job);
  PrintHeader(sheet, response, ecr);
  if (sheet.ok() && response.data.is_object()) PrintDocument(sheet, response, ecr);
  if (sheet.ok() && job.printer.Drawer.AutoOpen) sheet.Step(OpenCashDrawer(job));
  return sheet.Finish();
}

}  // namespace verolin::tolvena
