/*
 * Manages an open receipt from start to end. The constructor makes an empty message. Moves carry
 * the byte count away, so only the last holder trims. The destructor frees the message and then,
 * for receipts of 1 MiB or more, returns freed memory to the system.
 */
#include "service/tolvena/open_receipt.h"

#include <utility>

#include "common/return_memory.h"
#include "protocol/v125/ticket.pb.h"

namespace verolin::tolvena {
namespace {

// Below this the allocator's own reuse serves; the trim would only cost time.
constexpr size_t kLargeReceiptBytes = size_t{1} << 20;

}  // namespace

OpenReceipt::OpenReceipt(std::string id)
    : ticket(std::make_unique<kkm::proto::TicketRequest>()), request_id(std::move(id)) {}

OpenReceipt::~OpenReceipt() {
  // The message is freed first, so the trim finds its memory already released.
  ticket.reset();
  if (bytes >= kLargeReceiptBytes) ReturnFreedMemory();
}

// The source's bytes become 0, so its destructor does not trim memory it no longer holds.
OpenReceipt::OpenReceipt(OpenReceipt&& other) noexcept
    : ticket(std::move(other.ticket)),
      request_id(std::move(other.request_id)),
      shift_number(other.shift_number),
      document_number(other.document_number),
      unanswered_forms(std::move(other.unanswered_forms)),
      bytes(std::exchange(other.bytes, 0)) {}

OpenReceipt& OpenReceipt::operator=(OpenReceipt&& other) noexcept {
  // Without this guard, moving *this into discarded would also empty other.
  if (this == &other) return *this;
  OpenReceipt discarded(std::move(*this));  // goes, as a receipt does, when this returns
  ticket = std::move(other.ticket);
  request_id = std::move(other.request_id);
  shift_number = other.shift_number;
  document_number = other.document_number;
  unanswered_forms = std::move(other.unanswered_forms);
  bytes = std::exchange(other.bytes, 0);
  return *this;
}

void OpenReceipt::NoteUnanswered(std::string form) {
  // Repeating the latest form adds nothing. Past two entries only the last is replaced, so the
  // first stays: forms A, B, C leave [A, C].
  if (!unanswered_forms.empty() && unanswered_forms.back() == form) return;
  if (unanswered_forms.size() < 2) {
    unanswered_forms.push_back(std::move(form));
  } else {
    unanswered_forms.back() = std::move(form);
  }
}

}  // namespace verolin::tolvena
