#include "service/tolvena/unanswered_receipt.h"

#include "common/gofmt.h"
#include "service/tolvena/cloud_records.h"
#include "service/tolvena/register_settings.h"
#include "service/tolvena/registered_document.h"

namespace verolin::tolvena {
namespace {

// Documents registered after the receipt was opened that are looked at to find it; a cash
// operation or two may have come between. More than this and the cloud is not asked further.
constexpr int kDocumentsLookedAt = 4;

// What tells one receipt from another: the total and, per position, its kind and amounts.
Json Essentials(const Json& ticket) {
  Json out = Json::array();
  if (!ticket.is_object()) return out;
  out.push_back(ticket.contains("amounts") ? ticket["amounts"].value("total", Json()) : Json());
  if (!ticket.contains("items") || !ticket["items"].is_array()) return out;
  for (const Json& item : ticket["items"]) {
    Json position = {{"type", item.value("type", Json())}};
    for (const char* record : {"commodity", "discount", "markup"}) {
      if (!item.contains(record) || !item[record].is_object()) continue;
      for (const char* field : {"name", "price", "quantity", "sum"}) {
        position[record][field] = item[record].value(field, Json());
      }
    }
    out.push_back(std::move(position));
  }
  return out;
}

bool IsThisReceipt(const TicketResponse& document, const OpenReceipt& receipt) {
  if (document.command != "COMMAND_TICKET" || !document.data.is_object() || !document.data.contains("ticket")) {
    return false;
  }
  const Json registered = Essentials(document.data["ticket"]);
  for (const std::string& form : receipt.unanswered_forms) {
    if (Essentials(Json::parse(form, nullptr, false)) == registered) return true;
  }
  return false;
}

// Prints the receipt found registered and says what became of it.
Error PrintFound(Tolvena::Session& session, const TicketResponse& document, const DocumentPrinting& printing) {
  const std::string done = Sprintf("чек №%d зарегистрирован", document.shift_document_number);
  const CloudDeed deed{done, "ответ был потерян; чек не напечатан"};
  session.ticket().reset();  // registered: it must not be sent again
  auto printed = PrintRegistered(session, document, printing, &deed);
  if (!printed.ok()) return printed.error();
  return Error::New(done + " в Tolvena, но ответ был потерян; чек напечатан");
}

}  // namespace

Error SettleFailed(const OpenReceipt& receipt, const Error& cause) {
  return Error::New(Sprintf(
      "не удалось узнать, зарегистрирован ли в Tolvena чек №%d, ответ на закрытие которого был потерян: %v\n"
      "чек остаётся открытым; повторное закрытие зарегистрирует его не более одного раза",
      receipt.document_number, cause));
}

Error SettleUnansweredReceipt(Tolvena::Session& session, const DocumentPrinting& printing) {
  if (!session.ticket() || !session.ticket()->outcome_unknown()) return Error();
  const OpenReceipt& receipt = *session.ticket();
  const CashRegister* ecr = session.Ecr();
  if (!ecr) return SettleFailed(receipt, Error::New("ошибка опроделения ККМ"));
  // The numbers a receipt opened now would get: the same ones mean that none was taken since.
  if (NextDocumentOf(*ecr) == NextDocument{receipt.shift_number, receipt.document_number}) return Error();
  if (!ecr->shift_open || ecr->shift_number != receipt.shift_number ||
      ecr->shift_document_number < receipt.document_number) {
    return SettleFailed(receipt, Error::New(Sprintf("смена №%d, в которой он мог быть зарегистрирован, уже закрыта",
                                               receipt.shift_number)));
  }
  const int32_t last = ecr->shift_document_number;
  if (last - receipt.document_number >= kDocumentsLookedAt) {
    return SettleFailed(receipt, Error::New(Sprintf("после него зарегистрировано %d документов", last - receipt.document_number)));
  }
  const int32_t id = ecr->id;
  for (int32_t number = receipt.document_number; number <= last; ++number) {
    auto document = FetchDocument(session, id, number);
    if (!document.ok()) return SettleFailed(receipt, document.error());
    if (IsThisReceipt(*document, receipt)) return PrintFound(session, *document, printing);
  }
  return Error();  // the numbers went to other documents
}

}  // namespace verolin::tolvena
