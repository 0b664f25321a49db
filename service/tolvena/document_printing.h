#pragma once
// How the fiscal operations print what the cloud registered. The default is the layout
// (PrintTicket, PrintReport of layout.h); tests pass a stand-in.

#include <functional>

#include "common/error.h"
#include "service/tolvena/cloud_deed.h"

namespace verolin::tolvena {

struct CashRegister;
struct ShiftResponse;
struct TicketResponse;

struct DocumentPrinting {
  // A registered receipt or cash document; `ecr` is the held register record (may be null).
  std::function<Error(const TicketResponse& response, const CashRegister* ecr)> ticket;
  // A shift report: the Z report of a closed shift when `z_report`, else the X report.
  std::function<Error(const ShiftResponse& response, bool z_report, const CashRegister* ecr)> report;
};

// The layout with the configuration's printer settings as they are when the job starts.
const DocumentPrinting& LayoutPrinting();

// What a fiscal operation returns after printing: the print error when `print_errors` (the
// printer settings' PrintErrors, read once by the operation), said after what the cloud has
// done (`deed`, null when it did nothing: see DoneButFailed); else none, the failure dropped
// being logged at error level with its text.
Error PrintOutcome(const Error& print_error, bool print_errors, const CloudDeed* deed);

}  // namespace verolin::tolvena
