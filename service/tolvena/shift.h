#pragma once
// Shift and cash operations of the cloud client. No operation opens a shift: the cloud opens one
// with the first document registered after a close.
//
// REQUIRES for every operation: the caller holds the client's lock through `session` for the
// whole call (Tolvena::Lock()), printing included. Error texts are the ones the REST caller sees.

#include <string_view>

#include "common/error.h"
#include "service/tolvena/document_printing.h"
#include "service/tolvena/tolvena.h"

namespace verolin::tolvena {

// Succeeds when no shift is open; with an open shift fails naming its opening time. Sends
// nothing to open a shift.
Error ShiftOpen(Tolvena::Session& session);

// Closes the current shift at the cloud and prints its Z report. A shift that the cloud closed
// stays closed when printing fails; the failure is returned only when PrintErrors is set. When
// its report is lost, cannot be read or cannot be printed, the error says that the shift is closed.
Error ShiftClose(Tolvena::Session& session, const DocumentPrinting& printing = LayoutPrinting());

// Prints the X report of the current shift; a shift without documents is refused.
Error ShiftPrint(Tolvena::Session& session, const DocumentPrinting& printing = LayoutPrinting());

// Reads a shift reply and prints its report (the Z report when `z_report`, and then a reply that
// cannot be read or printed fails saying that the shift is closed).
Error ParseShiftResponse(Tolvena::Session& session, std::string_view body, bool z_report,
                         const DocumentPrinting& printing = LayoutPrinting());

// Deposits (`amount` above 0) or withdraws (below 0) cash and prints the registered document.
// An amount that rounds to 0.00, or one too large for the protocol's money record, is refused.
// Once the cloud registered the document, a failure (a lost reply; printing, with PrintErrors)
// says that it is registered.
Error CashInOutCom(Tolvena::Session& session, double amount,
                   const DocumentPrinting& printing = LayoutPrinting());

}  // namespace verolin::tolvena
