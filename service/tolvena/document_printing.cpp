#include "service/tolvena/document_printing.h"

#include "service/config/config.h"
#include "service/tolvena/layout.h"

namespace verolin::tolvena {

const DocumentPrinting& LayoutPrinting() {
  static const DocumentPrinting printing{
      [](const TicketResponse& r, const CashRegister* ecr) { return PrintTicket(r, ecr); },
      [](const ShiftResponse& r, bool z, const CashRegister* ecr) { return PrintReport(r, z, ecr); },
  };
  return printing;
}

Error PrintOutcome(const Error& print_error) {
  return config::Snapshot().Printer.PrintErrors ? print_error : Error();
}

}  // namespace verolin::tolvena
