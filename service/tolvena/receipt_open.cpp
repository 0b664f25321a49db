/*
 * Opens, cancels and reprints fiscal receipts through a cloud register session. OpenFiscalDoc
 * first settles any receipt whose outcome is unknown, then drops the previous receipt and reads
 * the register settings. It then builds a TicketRequest held in the session as an OpenReceipt,
 * which later item and close calls work on. A nonFiscal type returns the next numbers but leaves
 * nothing open. CancelFiscalDoc settles before discarding, and RepeatDocument fetches the
 * register's last ticket and prints it through ParseTicketResponse.
 */
#include <ctime>

#include "common/gofmt.h"
#include "protocol/v125/protocol.h"
#include "protocol/v125/ticket.pb.h"
#include "service/config/config.h"
#include "service/tolvena/layout.h"
#include "service/tolvena/money.h"
#include "service/tolvena/receipt.h"
#include "service/tolvena/register_settings.h"
#include "service/tolvena/registered_document.h"
#include "service/tolvena/request_id.h"
#include "service/tolvena/unanswered_receipt.h"

namespace verolin::tolvena {
namespace {

using kkm::proto::TicketRequest;

// The printing language of a language text: 1 (Kazakh) for an integer text of value 1 ("1",
// "+01"), else 0 (Russian), also for integers without captions.
int32_t LanguageOf(const std::string& text) {
  // Index where the digits start, past one optional sign.
  size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  // Empty text or a bare sign has no digits.
  if (digits == text.size()) return 0;
  for (size_t k = digits; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return 0;
  }
  // Skips leading zeros, so "+01" gives first = 2 and the rest compares equal to "1"; "0" finds
  // none and gives 0, "10" compares unequal.
  size_t first = text.find_first_not_of('0', digits);
  return text[0] != '-' && first != std::string::npos && text.compare(first, std::string::npos, "1") == 0 ? 1 : 0;
}

// Returns nullopt both for nonFiscal and for refused types; only a refusal sets `refusal`, which
// is how the caller tells them apart.
std::optional<kkm::proto::OperationTypeEnum> OperationOf(const std::string& type, bool buy_mode,
                                                         Error* refusal) {
  if (type == "sale") return kkm::proto::OPERATION_SELL;
  if (type == "returnSale") return kkm::proto::OPERATION_SELL_RETURN;
  if (type == "buy" || type == "returnBuy") {
    if (!buy_mode) {
      *refusal = Error::New("покупки запрещены");
      return std::nullopt;
    }
    return type == "buy" ? kkm::proto::OPERATION_BUY : kkm::proto::OPERATION_BUY_RETURN;
  }
  if (type != "nonFiscal") *refusal = Error::New("неверный тип документа");
  return std::nullopt;
}

}  // namespace

Result<TicketOpenResponse> OpenFiscalDoc(Tolvena::Session& session, const std::optional<std::string>& ticket_type,
                                         const std::string& bin_iin, const std::string& email,
                                         const std::string& phone, const std::string& language,
                                         const DocumentPrinting& printing) {
  if (Error err = session.Connect()) {
    // A receipt that may already be registered is not returned as a plain error but passed to
    // SettleFailed with the connect error.
    if (session.ticket() && session.ticket()->outcome_unknown()) return SettleFailed(*session.ticket(), err);
    return err;
  }
  // Must run before the reset below, or a receipt whose registration is unknown would be dropped
  // unsettled.
  if (Error err = SettleUnansweredReceipt(session, printing)) return err;
  if (!language.empty()) {
    int32_t lang = LanguageOf(language);
    config::Update([lang](config::Cfg& cfg) { cfg.Printer.Language = lang; });
  }
  // Any failure from here on, such as missing preferences, leaves no receipt open.
  session.ticket().reset();
  auto settings = ReceiptSettingsOf(session.Ecr());
  if (!settings.ok()) return settings.error();
  const CashRegister& ecr = *settings->ecr;

  Error refusal;
  // A missing type becomes "", which is refused as a wrong type.
  auto operation = OperationOf(ticket_type.value_or(""), settings->preferences->buy_mode, &refusal);
  if (refusal) return refusal;

  const NextDocument next = NextDocumentOf(ecr);
  TicketOpenResponse numbers;
  numbers.Shift = next.shift;
  numbers.Document = next.document;
  if (!operation) return numbers;  // nonFiscal: nothing stays open

  // The id comes from shift and document numbers, so every retry of this receipt's close sends the
  // same request id.
  OpenReceipt receipt(ReceiptRequestId(numbers.Shift, numbers.Document));
  receipt.shift_number = numbers.Shift;
  receipt.document_number = numbers.Document;
  TicketRequest& t = *receipt.ticket;
  t.set_operation(*operation);
  DateTimeToKkmDateTime(std::time(nullptr), t.mutable_date_time());
  t.mutable_operator_()->set_code(0);
  // An unknown domain name falls back to enum value 0.
  auto domain = protocol::EnumValueNumber(protocol::FindEnumType("kkm.proto.DomainTypeEnum"),
                                          settings->preferences->domain_type);
  t.mutable_domain()->set_type(static_cast<kkm::proto::DomainTypeEnum>(domain.value_or(0)));
  // Extension options are created only when some customer contact is given.
  if (!email.empty() || !phone.empty() || !bin_iin.empty()) {
    auto* options = t.mutable_extension_options();
    options->set_customer_email(email);
    options->set_customer_phone(phone);
    options->set_customer_iin_or_bin(bin_iin);
  }
  // Seeds the memory size later checked against the receipt bound.
  receipt.bytes = t.SpaceUsedLong();
  session.ticket() = std::move(receipt);
  return numbers;
}

Error CancelFiscalDoc(Tolvena::Session& session, const DocumentPrinting& printing) {
  // Only a receipt with an unknown outcome needs the cloud before being discarded.
  if (session.ticket() && session.ticket()->outcome_unknown()) {
    if (Error err = session.Connect()) return SettleFailed(*session.ticket(), err);
    if (Error err = SettleUnansweredReceipt(session, printing)) return err;
  }
  session.ticket().reset();
  return Error();
}

Result<TicketCloseResponse> ParseTicketResponse(Tolvena::Session& session, std::string_view body,
                                                const DocumentPrinting& printing) {
  TicketResponse response;
  if (Error err = ReadCloudRecord(body, "TicketResponse", &response)) return err;
  return PrintRegistered(session, response, printing, nullptr);  // a reprint: nothing new at the cloud
}

Error RepeatDocument(Tolvena::Session& session, const DocumentPrinting& printing) {
  if (Error err = session.Connect()) return err;
  // A reprint is refused while a receipt is open.
  if (session.ticket()) return Error::New("открыт предыдущий документ");
  const CashRegister* ecr = session.Ecr();
  if (!ecr) return Error::New("ошибка опроделения ККМ");
  // Requests the ticket numbered by the register's current shift document number.
  CloudResponse r = session.Request("POST", Sprintf("/crs/%d/tickets/%d", ecr->id, ecr->shift_document_number));
  if (r.error) return r.error;
  if (Error err = parserResponse(r.body, r.status, r.error)) return err;
  return ParseTicketResponse(session, r.body, printing).error();
}

}  // namespace verolin::tolvena
