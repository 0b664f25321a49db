#include "testing/fake_cloud/strict_bodies.h"

namespace verolin::fake_cloud {
namespace {

Result<Json> ReadObject(const std::string& body) {
  Json j = Json::parse(body, nullptr, false);
  if (!j.is_object()) return Error::New("body is not a JSON object");
  return j;
}

}  // namespace

Result<Json> ReadTicketBody(const std::string& body) { return ReadObject(body); }

Result<Json> ReadCashBody(const std::string& body) { return ReadObject(body); }

}  // namespace verolin::fake_cloud
