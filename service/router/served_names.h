#pragma once
// The names a request may give in its Host to reach this service (an IP literal, "localhost", or
// this computer's own names), and the narrower set a page's Origin must name to be one of the
// service's own pages (this computer itself: loopback, its interface addresses, localhost, its
// names). A page of any other name that was pointed at this computer (DNS rebinding) is not the
// service's own, whatever address it reached.

#include <array>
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

// True when `a` and `b` name the same host as written: letter case and one trailing dot make no
// difference.
bool SameHostName(std::string_view a, std::string_view b);

class ServedNames {
 public:
  // IP literals and "localhost" only.
  ServedNames() = default;
  // `computer_names`: this computer's host name and canonical name (any case, a trailing dot
  // allowed); `addresses`: its interface addresses as inet_ntop writes them ("192.168.1.20",
  // "fe80::1"), texts that are none are left out. IP literals and "localhost" are always served.
  explicit ServedNames(const std::vector<std::string>& computer_names, const std::vector<std::string>& addresses = {});

  // True when `host` (without port; an IPv6 literal in brackets) names this service: any IP
  // literal (a browser connects to the address it names), "localhost" or a computer name. Letter
  // case and one trailing dot make no difference.
  bool Serves(std::string_view host) const;

  // True when `host` (as for Serves) is this computer itself: a loopback address (127.0.0.0/8,
  // [::1]), one of its interface addresses, "localhost" or one of its names. A page can have such
  // an origin only when this computer served it; any other IP literal can be a page of anyone.
  bool IsThisComputer(std::string_view host) const;

  // The computer's names as texts show them: "pos1, pos1.shop.lan" (lower case).
  std::string ComputerNamesText() const;

 private:
  std::vector<std::string> names_;                      // lower case, no trailing dot
  std::vector<std::array<unsigned char, 16>> addresses_;  // IPv6; IPv4 as ::ffff:a.b.c.d
};

// gethostname() and its canonical name (getaddrinfo with AI_CANONNAME), as far as they are known;
// the resolver's own time-out bounds the lookup.
std::vector<std::string> ThisComputerNames();

// The addresses of this computer's network interfaces (getifaddrs), IPv4 and IPv6, as inet_ntop
// writes them; empty when they cannot be read.
std::vector<std::string> ThisComputerAddresses();

}  // namespace verolin::router
