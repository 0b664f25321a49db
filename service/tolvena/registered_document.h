#pragma once
// The reply of a document that the cloud has registered (a receipt or a cash operation), or sent
// again (a reprint).

#include <string_view>

#include "service/tolvena/cloud_deed.h"
#include "service/tolvena/receipt.h"

namespace verolin::tolvena {

// Reads the reply. The cloud has registered the document (`deed`), so a reply that cannot be read
// (or came incomplete, `transfer_error`) fails with a text saying so.
Result<TicketResponse> ReadRegistered(std::string_view body, const Error& transfer_error, const CloudDeed& deed);

// The document `number` of register `id` as the cloud sends it again (the reprint call), read.
Result<TicketResponse> FetchDocument(Tolvena::Session& session, int32_t id, int32_t number);

// The values of the reply, after printing the document. A print failure is returned only when
// PrintErrors is set, then saying what the cloud did (`deed`; null for a reprint).
Result<TicketCloseResponse> PrintRegistered(Tolvena::Session& session, const TicketResponse& response,
                                            const DocumentPrinting& printing, const CloudDeed* deed);

}  // namespace verolin::tolvena
