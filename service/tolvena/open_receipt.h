#pragma once
// The receipt between its opening and its registered close, as the client keeps it. The message
// type is only declared here, so that users of the client need not compile the protocol headers;
// include "protocol/v125/ticket.pb.h" where the receipt is built or read.

#include <memory>
#include <string>

namespace kkm::proto {
class TicketRequest;
}  // namespace kkm::proto

namespace verolin::tolvena {

struct OpenReceipt {
  // A new empty receipt message with the given registration id.
  explicit OpenReceipt(std::string request_id);
  ~OpenReceipt();
  OpenReceipt(OpenReceipt&&) noexcept;
  OpenReceipt& operator=(OpenReceipt&&) noexcept;

  // The receipt message; never null.
  std::unique_ptr<kkm::proto::TicketRequest> ticket;
  // X-Request-ID of the receipt's registration, fixed when it is opened (ReceiptRequestId), so
  // that every attempt to register it is recognised by the cloud as the same receipt.
  std::string request_id;
};

}  // namespace verolin::tolvena
