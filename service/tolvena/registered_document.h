#pragma once
// The reply of a document that the cloud has registered (a receipt or a cash operation), and of
// other operations the cloud carries out before it answers.

#include <string_view>

#include "service/tolvena/receipt.h"

namespace verolin::tolvena {

// The failure of an operation that the cloud has carried out (`done`: "чек зарегистрирован",
// "смена закрыта") but whose reply could not be read: the text says what was done, so that
// nobody does it again.
Error UnreadReply(std::string_view done, const Error& cause);

// Reads the reply. The cloud has registered the document, so a reply that cannot be read (or
// came incomplete, `transfer_error`) fails with a text saying that `document` is registered.
Result<TicketResponse> ReadRegistered(std::string_view body, const Error& transfer_error, const char* document);

// The values of the reply, after printing the document. A print failure is returned only when
// PrintErrors is set.
Result<TicketCloseResponse> PrintRegistered(Tolvena::Session& session, const TicketResponse& response,
                                            const DocumentPrinting& printing);

}  // namespace verolin::tolvena
