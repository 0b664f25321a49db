#pragma once
// What the benchmark times: one receipt through the service's REST API, the same cloud calls
// made directly with the cloud client, and GET version from many connections at once.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "service/tolvena/tolvena.h"
#include "testing/http_client/http_client.h"

namespace verolin::bench {

// Durations in milliseconds.
struct Samples {
  std::vector<double> ms;

  double Mean() const;
  // The p-th percentile (0..100) by nearest rank. REQUIRES: not empty.
  double Percentile(double p) const;
};

// Milliseconds since `start`.
double MillisSince(std::chrono::steady_clock::time_point start);

// A sale of three items paid in cash through the service's REST API.
class ServiceReceipts {
 public:
  // The REST calls of one receipt: open, three items, close.
  static constexpr int kCalls = 5;

  // `keep_connection` false: every call on a new connection, closed after its reply, as the
  // add-ins call the service.
  ServiceReceipts(uint16_t port, bool keep_connection)
      : port_(port), keep_connection_(keep_connection), http_("127.0.0.1", port) {}
  // Open, three items, close; fails on the first reply that is not the 200 envelope.
  Error Run();

  // The time of each step of every receipt run so far.
  Samples open_ms, item_ms, close_ms;

 private:
  Error Call(const std::string& path, const std::string& body, Samples* into);
  uint16_t port_;
  bool keep_connection_;
  testkit::HttpClient http_;  // the kept connection
};

// The cloud calls the service makes for one receipt, made with the cloud client library:
// at open a login and the register's record, at close the same again and the registration.
class DirectReceipts {
 public:
  // `ticket_body` is a registration body the cloud accepts (the one the service sent).
  // `keep_connection` false: every call on a new TLS connection.
  static Result<std::unique_ptr<DirectReceipts>> New(tolvena::CloudSettings settings, int register_id,
                                                     std::string ticket_body, bool keep_connection);
  Error Run();

  // The time of each login with the record read, and of each registration.
  Samples connect_ms, ticket_ms;

 private:
  DirectReceipts() = default;
  std::unique_ptr<tolvena::Tolvena> client_;
  std::string tickets_path_;
  std::string ticket_body_;
};

// GET /api/v1/version from `connections` keep-alive connections, each sending its next request
// when the last reply came, for `duration`. Returns the replies per second.
Result<double> VersionRate(uint16_t port, int connections, std::chrono::milliseconds duration);

}  // namespace verolin::bench
