/*
 * Turns the cloud's reply for a registered or resent document into a TicketResponse, and after
 * printing into TicketCloseResponse values. ReadRegistered reads a reply the caller already holds,
 * and FetchDocument asks the cloud for the document again. PrintRegistered fills the values and
 * prints through the given DocumentPrinting. Failures after registration go through DoneButFailed
 * or PrintOutcome with the deed, so their text says what the cloud already did.
 */
#include "service/tolvena/registered_document.h"

#include "common/gofmt.h"
#include "common/log_text.h"
#include "logging/applog.h"
#include "service/config/config.h"
#include "service/tolvena/cloud_json.h"

namespace verolin::tolvena {

Result<TicketResponse> ReadRegistered(std::string_view body, const Error& transfer_error, const CloudDeed& deed) {
  TicketResponse response;
  // A transfer error wins over the body, so a body that may be cut short is not parsed.
  Error err = transfer_error ? transfer_error : ReadCloudRecord(body, "TicketResponse", &response);
  if (err) return DoneButFailed(&deed, AfterDeed::kReadingTheReply, err);
  return response;
}

Result<TicketResponse> FetchDocument(Tolvena::Session& session, int32_t id, int32_t number) {
  CloudResponse r = session.Request("POST", Sprintf("/crs/%d/tickets/%d", id, number));
  if (r.error) return r.error;
  // Before the record is read, parserResponse turns a failed status or an error body into an
  // Error.
  if (Error err = parserResponse(r.body, r.status, r.error)) return err;
  TicketResponse document;
  if (Error err = ReadCloudRecord(r.body, "TicketResponse", &document)) return err;
  return document;
}

Result<TicketCloseResponse> PrintRegistered(Tolvena::Session& session, const TicketResponse& response,
                                            const DocumentPrinting& printing, const CloudDeed* deed) {
  TicketCloseResponse values;
  values.CheckNumber = response.shift_document_number;
  values.ShiftNumber = response.shift_number;
  values.ShiftClosingCheckNumber = response.shift_document_number;
  // Only a ticket reply fills the fiscal sign, QR link and time; a cash operation's reply leaves
  // them empty.
  if (response.command == "COMMAND_TICKET") {
    values.FiscalSign = AnyText(response.ticket_number);
    values.URL = AnyText(response.qr_code);
    values.DateTime = response.message_time;
  }
  Error printed = printing.ticket(response, session.Ecr());
  const bool print_errors = config::Snapshot().Printer.PrintErrors;
  if (Error reported = PrintOutcome(printed, print_errors, deed)) return reported;
  // The values are logged at debug level only when PrintErrors is unset, because then a print
  // failure does not reach the caller.
  if (!print_errors) logging::Debug("resp: %v", LogText(values.GoString()));
  return values;
}

}  // namespace verolin::tolvena
