#pragma once
// The open receipt whose last close got no answer (no reply, a cut one, a time-out): the cloud may
// have registered it. Before such a receipt is given up (a new opening, a cancel) the service asks
// the cloud what became of it, so that a sale is neither registered twice nor left unprinted.
//
// REQUIRES: the caller holds the client's lock through `session` and has just read the register's
// record (Connect).

#include "common/error.h"
#include "service/tolvena/document_printing.h"
#include "service/tolvena/tolvena.h"

namespace verolin::tolvena {

// Appended to the error of a close that ended without an answer.
inline constexpr std::string_view kMayBeRegistered =
    "\nчек мог быть зарегистрирован в Tolvena; повторное закрытие зарегистрирует его не более одного раза";

// Nil when no receipt of unknown outcome is open, or when the cloud shows that it was not
// registered: the caller goes on. When it was registered: the document is printed as its close
// would have printed it, no receipt stays open, and the error says so. When the cloud cannot tell:
// the receipt stays open and the error says that its outcome is unknown and a close is safe.
Error SettleUnansweredReceipt(Tolvena::Session& session, const DocumentPrinting& printing = LayoutPrinting());

// The refusal when the cloud could not be asked about `receipt` (`cause`): its outcome is unknown,
// it stays open, and closing it again is safe.
Error SettleFailed(const OpenReceipt& receipt, const Error& cause);

}  // namespace verolin::tolvena
