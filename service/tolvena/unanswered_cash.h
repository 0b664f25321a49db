#pragma once
// A cash operation whose request got no answer. It carries no id that the cloud would know again,
// so a repeat would enter it twice; instead the register's record is read again at once: whether
// its counters moved tells whether the operation was registered.
//
// REQUIRES: the caller holds the client's lock through `session`.

#include "common/error.h"
#include "protocol/v125/report.pb.h"
#include "service/tolvena/document_printing.h"
#include "service/tolvena/tolvena.h"

namespace verolin::tolvena {

// `before` is the register's record read before the operation was sent, `cause` the failed call.
// Registered: the document is printed as the operation would have printed it and the outcome is
// that of a registered operation (nil, or the print failure with PrintErrors). Not registered:
// `cause` followed by a line saying so, so that the caller may repeat it. Unknown: `cause`
// followed by a line saying that it may have been registered.
Error SettleUnansweredCash(Tolvena::Session& session, const CashRegister& before,
                           const kkm::proto::MoneyPlacementRequest& sent, const Error& cause,
                           const DocumentPrinting& printing);

}  // namespace verolin::tolvena
