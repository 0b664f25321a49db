#pragma once
// The fake cloud's inner state, shared by its request handling and its admin routes.

#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "testing/fake_cloud/fake_cloud.h"
#include "testing/fake_cloud/ledger.h"
#include "testing/fake_cloud/target.h"

namespace verolin::fake_cloud {

// A call of the partner API matched to its route and path numbers.
struct Matched {
  Route route{};
  int id = 0;
  int number = 0;
};

struct FakeCloud::Impl {
  Options options;
  KeyAndCert ca;
  std::unique_ptr<HttpsServer> server;

  mutable std::mutex mu;  // guards everything below
  Ledger ledger;
  std::vector<std::pair<Route, Fault>> faults;
  std::deque<RecordedRequest> requests;

  ServerReply Handle(const ServerRequest& req);

  // REQUIRES: mu held, for all below.
  ServerReply HandleApi(const ServerRequest& req, const Target& target);
  ServerReply HandleAdmin(const ServerRequest& req, const Target& target);
  std::optional<Fault> TakeFault(Route route);
  void AddFaultLocked(Route route, Fault fault);
  // Serves a matched call; `plain` receives a plain-text reply body (the plain login).
  CloudReply Serve(const Matched& m, const ServerRequest& req, const Target& target, std::string* plain);
  CloudReply Login(const ServerRequest& req, const Target& target, std::string* plain);
  // The register the call's token belongs to, or the refusal.
  std::variant<Register*, CloudReply> Authorize(const Matched& m, const ServerRequest& req,
                                                const std::string& url);
};

// A register's view for tests and the admin routes.
RegisterView ViewOf(const Register& r);

}  // namespace verolin::fake_cloud
