#include "service/tolvena/document_printing.h"

#include "logging/applog.h"
#include "service/tolvena/layout.h"

namespace verolin::tolvena {

const DocumentPrinting& LayoutPrinting() {
  static const DocumentPrinting printing{
      [](const TicketResponse& r, const CashRegister* ecr) { return PrintTicket(r, ecr); },
      [](const ShiftResponse& r, bool z, const CashRegister* ecr) { return PrintReport(r, z, ecr); },
  };
  return printing;
}

Error PrintOutcome(const Error& print_error, bool print_errors, const CloudDeed* deed) {
  if (!print_error) return Error();
  if (print_errors) return DoneButFailed(deed, AfterDeed::kPrinting, print_error);
  // Logged, so that a shop can see why nothing came out of the printer.
  logging::Error("{PRN} the document was not printed (PrintErrors is off, the operation succeeds): %v", print_error);
  return Error();
}

}  // namespace verolin::tolvena
