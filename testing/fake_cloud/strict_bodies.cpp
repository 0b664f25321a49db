#include "testing/fake_cloud/strict_bodies.h"

#include "protocol/v125/protocol.h"
#include "protocol/v125/report.pb.h"
#include "protocol/v125/ticket.pb.h"
#include "testing/fake_cloud/ledger.h"

namespace verolin::fake_cloud {
namespace {

// Reads the body into the message and gives it back in canonical JSON.
Result<Json> ReadStrict(const std::string& body, google::protobuf::Message* message) {
  if (Error err = protocol::ReadJson(body, message)) return err;
  auto canonical = protocol::WriteJson(*message);
  if (!canonical.ok()) return canonical.error();
  return Json::parse(*canonical);
}

// The checks the cloud makes of a receipt's sums: the total is what the items add up to, and
// the payments cover it exactly.
Error CheckSums(const Json& ticket) {
  int64_t items = 0;
  for (const auto& item : ticket.value("items", Json::array())) {
    std::string type = item.value("type", std::string());
    if (type == "ITEM_TYPE_COMMODITY") items += CentsOf(item.value("commodity", Json::object()).value("sum", Json()));
    if (type == "ITEM_TYPE_MARKUP") items += CentsOf(item.value("markup", Json::object()).value("sum", Json()));
    if (type == "ITEM_TYPE_DISCOUNT") items -= CentsOf(item.value("discount", Json::object()).value("sum", Json()));
  }
  int64_t total = static_cast<int64_t>(CentsOf(ticket["amounts"]["total"]));
  if (items != total) return Error::New("amounts.total does not match the items");
  int64_t paid = 0;
  for (const auto& p : ticket.value("payments", Json::array())) paid += CentsOf(p["sum"]);
  if (paid != total) return Error::New("payments do not match amounts.total");
  return Error();
}

}  // namespace

Result<Json> ReadTicketBody(const std::string& body) {
  kkm::proto::TicketRequest ticket;
  auto json = ReadStrict(body, &ticket);
  if (!json.ok()) return json;
  if (Error err = CheckSums(*json)) return err;
  return json;
}

Result<Json> ReadCashBody(const std::string& body) {
  kkm::proto::MoneyPlacementRequest cash;
  return ReadStrict(body, &cash);
}

}  // namespace verolin::fake_cloud
