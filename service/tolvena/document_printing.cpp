#include "service/tolvena/document_printing.h"

#include "logging/applog.h"
#include "service/config/config.h"
#include "service/tolvena/layout.h"

namespace verolin::tolvena {
namespace {

// A failure the fiscal operation will not report (PrintErrors off) is logged, so that a shop can
// see why nothing came out of the printer.
Error Traced(Error printed) {
  if (printed && !config::Snapshot().Printer.PrintErrors)
    logging::Error("{PRN} the document was not printed (PrintErrors is off, the operation succeeds): %v",
                  printed);
  return printed;
}

}  // namespace

const DocumentPrinting& LayoutPrinting() {
  static const DocumentPrinting printing{
      [](const TicketResponse& r, const CashRegister* ecr) { return Traced(PrintTicket(r, ecr)); },
      [](const ShiftResponse& r, bool z, const CashRegister* ecr) { return Traced(PrintReport(r, z, ecr)); },
  };
  return printing;
}

Error PrintOutcome(const Error& print_error) {
  return config::Snapshot().Printer.PrintErrors ? print_error : Error();
}

}  // namespace verolin::tolvena
