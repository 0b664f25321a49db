#pragma once
// Reading the bodies the service posts as the real cloud would: strictly, with the protocol reader.

#include <string>

#include "common/error.h"
#include "testing/fake_cloud/fake_cloud.h"

namespace verolin::fake_cloud {

// The receipt (TicketRequest) in canonical JSON, or the reader's error.
Result<Json> ReadTicketBody(const std::string& body);
// The cash operation (MoneyPlacementRequest) in canonical JSON, or the reader's error.
Result<Json> ReadCashBody(const std::string& body);

}  // namespace verolin::fake_cloud
