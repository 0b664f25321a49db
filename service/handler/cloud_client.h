#pragma once
// The handlers' client backed by the service's Tolvena cloud client.

#include "service/handler/client.h"

namespace verolin::handler {

// Makes the one Tolvena client (NewTolvena: it logs in once) and wraps it.
ClientFactory CloudClientFactory();

}  // namespace verolin::handler
