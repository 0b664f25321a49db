#pragma once
// Receipt operations of the cloud client: a receipt is opened in the client's memory, items are
// added to it locally, and the close sends it once to the cloud register, which registers it;
// the registered receipt is then printed. Also the reprint of the last document.
//
// REQUIRES for every operation: the caller holds the client's lock through `session` for the
// whole call (Tolvena::Lock()), printing included. Error texts are the ones the REST caller sees.

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "service/structs/ticket.h"
#include "service/tolvena/document_printing.h"
#include "service/tolvena/tolvena.h"

namespace verolin::tolvena {

// The receipt records of the REST contract, taken and returned as they are.
using structs::TicketCloseResponse;
using structs::TicketItem;
using structs::TicketOpenResponse;
using structs::TicketPay;

// Opens a new receipt of `ticket_type` ("sale", "returnSale", "buy", "returnBuy"; "nonFiscal"
// opens none and succeeds), replacing any open one; any refusal leaves no receipt open. A
// non-empty `language` sets the printing language in memory ("1" Kazakh, anything else Russian).
// Returns the shift and document numbers the receipt will get. An open receipt whose last close
// got no answer is settled first (SettleUnansweredReceipt); when it was registered, or the cloud
// cannot tell, the opening is refused with that text and opens nothing.
Result<TicketOpenResponse> OpenFiscalDoc(Tolvena::Session& session, const std::optional<std::string>& ticket_type,
                                         const std::string& bin_iin, const std::string& email,
                                         const std::string& phone, const std::string& language,
                                         const DocumentPrinting& printing = LayoutPrinting());

// Forgets the open receipt, if any, without a cloud call; one whose last close got no answer is
// settled first, as by an opening, and kept when the cloud cannot tell what became of it.
Error CancelFiscalDoc(Tolvena::Session& session, const DocumentPrinting& printing = LayoutPrinting());

// Adds an item (and its discount or markup) to the open receipt and recomputes the totals. A
// refused item leaves the receipt as it was.
Error AddItem(Tolvena::Session& session, const TicketItem& item);

// Recomputes the open receipt's total; taken and change become 0.00. REQUIRES: a receipt is open.
Error calculateTotalTicket(Tolvena::Session& session);

// Checks the payments against the total, sends the receipt to the cloud and, once it is
// registered, forgets it and prints it. A refusal before the cloud accepted it leaves the
// receipt open. A retry after a lost reply carries the same registration id, so the cloud
// registers the receipt once; a close that gets no answer says so, and the receipt is marked as
// of unknown outcome until a close is answered or it is settled. A failure after the registration (a reply that cannot be read;
// printing, with PrintErrors) says that the receipt is registered: a reprint prints it.
Result<TicketCloseResponse> CloseFiscalDoc(Tolvena::Session& session, const TicketPay& pay,
                                           const DocumentPrinting& printing = LayoutPrinting());

// Has the cloud send the last document of the shift again and prints it. Refused while a
// receipt is open.
Error RepeatDocument(Tolvena::Session& session, const DocumentPrinting& printing = LayoutPrinting());

// Reads the reply of a document sent again (a reprint) and prints it. A print failure is
// returned only when PrintErrors is set, as it stands.
Result<TicketCloseResponse> ParseTicketResponse(Tolvena::Session& session, std::string_view body,
                                                const DocumentPrinting& printing = LayoutPrinting());

}  // namespace verolin::tolvena
