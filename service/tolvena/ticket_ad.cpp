/*
 * Gives a notice's text through protocol::NoticeText, passing a string as it is and an object as
 * compact JSON; anything else gives "".
 */
#include "service/tolvena/ticket_ad.h"

#include "protocol/v125/protocol.h"

namespace verolin::tolvena {

std::string TicketAdNoticeText(const Json& notice) {
  if (notice.is_string()) return protocol::NoticeText(notice.get<std::string>());
  if (notice.is_object()) return protocol::NoticeText(notice.dump(-1, ' ', false, Json::error_handler_t::replace));
  return "";
}

}  // namespace verolin::tolvena
