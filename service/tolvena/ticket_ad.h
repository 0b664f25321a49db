#pragma once
// The notice some cloud errors carry in meta's member "TICKET_ADS".

#include <string>

#include "service/tolvena/cloud_json.h"

namespace verolin::tolvena {

// The notice's text. A JSON text is read as a TicketAd by the protocol's plain-JSON rules; an
// object is read the same way as it stands; any other value, or a notice that cannot be read,
// gives "".
std::string TicketAdNoticeText(const Json& notice);

}  // namespace verolin::tolvena
