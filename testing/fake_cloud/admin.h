#pragma once
// Reading the admin routes' JSON bodies (also used by the program's command line).

#include <utility>

#include "common/error.h"
#include "testing/fake_cloud/fake_cloud.h"

namespace verolin::fake_cloud {

// {"serialNumber","password","pin"} and optionally "name", "shiftNumber", "shiftOpen",
// "shiftDocumentNumber", "buyMode", "cardPayments", "domainType", "defaultItemName",
// "defaultItemType", "operationTotalLimit", "taxationType", "overlay".
Result<RegisterSpec> RegisterSpecFromJson(const Json& j);

// {"route"} and optionally "kind", "status", "body", "contentType", "patch", "delayMs",
// "location", "times" (the fields of Fault).
Result<std::pair<Route, Fault>> FaultFromJson(const Json& j);

}  // namespace verolin::fake_cloud
