#include "service/tolvena/open_receipt.h"

#include "protocol/v125/ticket.pb.h"

namespace verolin::tolvena {

OpenReceipt::OpenReceipt(std::string id)
    : ticket(std::make_unique<kkm::proto::TicketRequest>()), request_id(std::move(id)) {}
OpenReceipt::~OpenReceipt() = default;
OpenReceipt::OpenReceipt(OpenReceipt&&) noexcept = default;
OpenReceipt& OpenReceipt::operator=(OpenReceipt&&) noexcept = default;

}  // namespace verolin::tolvena
