#pragma once
// The names a request may give in its Host (and a page in its Origin) to reach this service: an IP
// literal, "localhost", or this computer's own names. A page of any other name that was pointed
// at this computer (DNS rebinding) is not the service's own, whatever address it reached.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verolin::router {

// "host:port" split; the host keeps the brackets of an IPv6 literal ("[::1]"), the port is ""
// when absent. Nothing for text that is no host[:port] (two colons outside brackets, a port that
// is not digits, an empty host).
struct HostPort {
  std::string_view host;
  std::string_view port;
};
std::optional<HostPort> SplitHostPort(std::string_view authority);

class ServedNames {
 public:
  // IP literals and "localhost" only.
  ServedNames() = default;
  // `computer_names`: this computer's host name and canonical name (any case, a trailing dot
  // allowed); IP literals and "localhost" are always served.
  explicit ServedNames(const std::vector<std::string>& computer_names);

  // True when `host` (without port; an IPv6 literal in brackets) names this service. Letter case
  // and one trailing dot make no difference.
  bool Serves(std::string_view host) const;

  // The computer's names as texts show them: "pos1, pos1.shop.lan" (lower case).
  std::string ComputerNamesText() const;

 private:
  std::vector<std::string> names_;  // lower case, no trailing dot
};

// gethostname() and its canonical name (getaddrinfo with AI_CANONNAME), as far as they are known;
// the resolver's own time-out bounds the lookup.
std::vector<std::string> ThisComputerNames();

}  // namespace verolin::router
