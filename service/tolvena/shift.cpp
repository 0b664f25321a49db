/*
 * Shift operations against the cloud. Closing and the X report each log in, look the register up
 * anew, send the shift call and pass the reply to ParseShiftResponse, which reads it and prints
 * the report. On the Z path every failure after the close is marked with kShiftClosed, so the text
 * says the shift is closed; the X path has no deed. ShiftOpen only reads the status.
 */
#include "service/tolvena/shift.h"

#include "common/gofmt.h"
#include "service/config/config.h"
#include "service/tolvena/cloud_records.h"
#include "service/tolvena/cloud_deed.h"

namespace verolin::tolvena {
namespace {

// The register looked up anew in the cloud's list.
Result<const CashRegister*> FreshRegister(Tolvena::Session& session) {
  const CashRegister* ecr = session.Ecr(true);
  // A register that cannot be found fails with the same text that ReceiptSettingsOf uses.
  if (!ecr) return Error::New("ошибка опроделения ККМ");
  return ecr;
}

}  // namespace

Error ShiftOpen(Tolvena::Session& session) {
  if (auto id = session.Login(); !id.ok()) return id.error();
  auto record = session.Status();
  if (!record.ok()) return record.error();
  // An open shift fails with its opening time; a closed shift succeeds without anything being
  // sent.
  if (record->shift_open) return Error::New(Sprintf("cмена в Tolvena открыта: %v", GoValueText(record->shift_open_time)));
  return Error();
}

Error ShiftClose(Tolvena::Session& session, const DocumentPrinting& printing) {
  if (auto id = session.Login(); !id.ok()) return id.error();
  auto ecr = FreshRegister(session);
  if (!ecr.ok()) return ecr.error();
  // The freshly read shift number makes the close target the cloud's current shift; the body is
  // empty.
  CloudResponse r = session.Request("POST", Sprintf("/crs/%d/shifts/%d/close", (*ecr)->id, (*ecr)->shift_number));
  // A failed call is the result, unless the cloud answered 200: then the shift is closed and
  // only its report was lost.
  if (r.error && r.status != 200) return r.error;
  // An error that parserResponse finds in the status or the body is returned as it is, without the
  // deed.
  if (Error err = parserResponse(r.body, r.status, r.error)) return err;
  // Status 200 with a transfer error: the cloud closed the shift, and only the reply was lost.
  if (r.error) return DoneButFailed(&kShiftClosed, AfterDeed::kReadingTheReply, r.error);
  return ParseShiftResponse(session, r.body, true, printing);
}

Error ShiftPrint(Tolvena::Session& session, const DocumentPrinting& printing) {
  if (auto id = session.Login(); !id.ok()) return id.error();
  auto ecr = FreshRegister(session);
  if (!ecr.ok()) return ecr.error();
  CloudResponse r = session.Request("GET", Sprintf("/crs/%d/shifts/%d", (*ecr)->id, (*ecr)->shift_number));
  if (r.error) return r.error;
  // A 404 here means the shift has no documents yet. It is checked before parserResponse, so this
  // text replaces the cloud's.
  if (r.status == 404) return Error::New(Sprintf("Печать %v отчета до оформления чеков недоступна", "X"));
  if (Error err = parserResponse(r.body, r.status, r.error)) return err;
  return ParseShiftResponse(session, r.body, false, printing);
}

Error ParseShiftResponse(Tolvena::Session& session, std::string_view body, bool z_report,
                         const DocumentPrinting& printing) {
  // The Z report comes after the cloud closed the shift; the X report changes nothing there.
  const CloudDeed* deed = z_report ? &kShiftClosed : nullptr;
  ShiftResponse response;
  if (Error err = ReadCloudRecord(body, "ShiftResponse", &response)) {
    return DoneButFailed(deed, AfterDeed::kReadingTheReply, err);
  }
  Error printed = printing.report(response, z_report, session.Ecr());
  // PrintErrors is read at print time, from the current configuration snapshot.
  return PrintOutcome(printed, config::Snapshot().Printer.PrintErrors, deed);
}

}  // namespace verolin::tolvena
