#pragma once
// The receipt between its opening and its registered close, as the client keeps it. The message
// type is only declared here, so that users of the client need not compile the protocol headers;
// include "protocol/v125/ticket.pb.h" where the receipt is built or read.

#include <cstddef>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

namespace kkm::proto {
class TicketRequest;
}  // namespace kkm::proto

namespace verolin::tolvena {

// Bounds that no real receipt meets, so that a client cannot grow the one receipt held in memory
// until the service is killed for it. The longest names of goods (a medicine with its form,
// dosage and maker) run to some hundred characters; a receipt of 5,000 items named with 500
// Cyrillic letters takes about 7 MiB (1.5 KB an item).
inline constexpr size_t kMaxItemNameChars = 2048;
inline constexpr size_t kMaxReceiptBytes = size_t{16} << 20;

struct OpenReceipt {
  // A new empty receipt message with the given registration id.
  explicit OpenReceipt(std::string request_id);
  // A large receipt gives its memory back to the system as it goes (cancelled, replaced or
  // registered), rather than leaving it to the allocator.
  ~OpenReceipt();
  OpenReceipt(OpenReceipt&&) noexcept;
  OpenReceipt& operator=(OpenReceipt&&) noexcept;

  // The receipt message; never null.
  std::unique_ptr<kkm::proto::TicketRequest> ticket;
  // X-Request-ID of the receipt's registration, fixed when it is opened (ReceiptRequestId), so
  // that every attempt to register it is recognised by the cloud as the same receipt.
  std::string request_id;
  // The shift and the document number the receipt was opened for, which the request id is made
  // of: the register's record shows whether that number has been taken since.
  int32_t shift_number = 0;
  int32_t document_number = 0;
  // The receipt as a close sent it (canonical JSON) when that close ended without an answer: the
  // cloud may have registered it. The first such form and the latest are kept, so that items
  // added after it do not hide a registration. Empty while no close went unanswered.
  std::vector<std::string> unanswered_forms;
  bool outcome_unknown() const { return !unanswered_forms.empty(); }
  // Notes a form sent by a close that ended without an answer.
  void NoteUnanswered(std::string form);

  // The memory the message holds (as the protocol library counts it), summed as its parts are
  // added; at most kMaxReceiptBytes.
  size_t bytes = 0;
};

}  // namespace verolin::tolvena
