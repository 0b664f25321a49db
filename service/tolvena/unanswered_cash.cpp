/*
 * Settles a cash placement whose reply was lost by reading the register's record again and
 * comparing it with the next-document numbers taken from `before`. Unchanged numbers mean the
 * operation was not registered. If the same shift is still open and its document number has
 * reached the one the operation would have got, that document is fetched and compared with `sent`
 * on operation and sum; a match is printed as a registered cash document. Every other outcome
 * returns `cause` with a line saying the document may have been registered.
 */
#include "service/tolvena/unanswered_cash.h"

#include "common/gofmt.h"
#include "logging/applog.h"
#include "protocol/v125/protocol.h"
#include "service/tolvena/cloud_records.h"
#include "service/tolvena/register_settings.h"
#include "service/tolvena/registered_document.h"

namespace verolin::tolvena {
namespace {

// The added line goes after a newline, so callers and tests can match the outcome by the error's
// last line.
Error Followed(const Error& cause, std::string_view line) {
  return Error::New(cause.message() + "\n" + std::string(line));
}

Error Unknown(const Error& cause) {
  return Followed(cause,
                  "кассовый документ мог быть зарегистрирован в Tolvena; прежде чем повторить операцию, "
                  "проверьте его в X-отчёте");
}

// The register's record as the cloud has it now.
Result<CashRegister> RecordNow(Tolvena::Session& session, int32_t id) {
  CloudResponse r = session.Request("GET", Sprintf("/crs/%d", id));
  if (r.error) return r.error;
  if (Error err = parserResponse(r.body, r.status, r.error)) return err;
  CashRegister now;
  if (Error err = ReadCloudRecord(r.body, "CashRegister", &now)) return err;
  return now;
}

// The registered document `number` when it is this cash operation.
Result<std::optional<TicketResponse>> FindSent(Tolvena::Session& session, int32_t id, int32_t number,
                                               const kkm::proto::MoneyPlacementRequest& sent) {
  auto fetched = FetchDocument(session, id, number);
  if (!fetched.ok()) return fetched.error();
  TicketResponse& document = *fetched;
  auto sent_json = protocol::WriteJson(sent);
  if (!sent_json.ok()) return sent_json.error();
  // Parsing runs without exceptions, so a failure gives a non-object and `same` comes out false.
  const Json want = Json::parse(*sent_json, nullptr, false);
  // Only the operation and the sum are compared; a field missing on both sides compares as null on
  // both and still matches.
  const bool same = document.command == "COMMAND_MONEY_PLACEMENT" && document.data.is_object() &&
                    document.data.contains("moneyPlacement") && want.is_object() &&
                    document.data["moneyPlacement"].value("operation", Json()) == want.value("operation", Json()) &&
                    document.data["moneyPlacement"].value("sum", Json()) == want.value("sum", Json());
  if (!same) return std::optional<TicketResponse>();
  return std::optional<TicketResponse>(std::move(document));
}

}  // namespace

Error SettleUnansweredCash(Tolvena::Session& session, const CashRegister& before,
                           const kkm::proto::MoneyPlacementRequest& sent, const Error& cause,
                           const DocumentPrinting& printing) {
  // The numbers the next document would get before the operation was sent.
  const NextDocument next = NextDocumentOf(before);
  auto now = RecordNow(session, before.id);
  if (!now.ok()) return Unknown(cause);
  // Nothing took a number, so the operation did not reach the register and repeating it cannot
  // enter it twice.
  if (NextDocumentOf(*now) == next) return Followed(cause, "кассовый документ не зарегистрирован в Tolvena");
  // For example, with `next` at shift 7, document 5, the record must show shift 7 still open with
  // document number 5; a closed shift or a different count leaves the outcome unknown.
  if (!now->shift_open || now->shift_number != next.shift || now->shift_document_number != next.document) {
    return Unknown(cause);  // more than one document came, or the shift moved on
  }
  auto found = FindSent(session, before.id, next.document, sent);
  // Failing to fetch the document and finding a different document both leave the outcome unknown.
  if (!found.ok() || !*found) return Unknown(cause);
  logging::Warn("{DRV} cash document %d registered although its reply was lost: %v", next.document,
                cause.message());
  // Only the print's error is returned, so a printed document yields nil, as a successful
  // operation would.
  return PrintRegistered(session, **found, printing, &kCashDocumentRegistered).error();
}

}  // namespace verolin::tolvena
