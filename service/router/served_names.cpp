/*
 * Decides whether a host from a Host header or an Origin names this service, and whether it names
 * this computer itself. Names are compared after NameKey folds them. Addresses are compared as 16
 * bytes, with IPv4 mapped to ::ffff:a.b.c.d, so text from inet_ntop, a Host header or an Origin
 * ends up in one form. ServedNames is filled once, from ThisComputerNames and
 * ThisComputerAddresses or from given lists; after that its const methods only read those lists.
 */
#include "service/router/served_names.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>

#include "common/ascii.h"

namespace verolin::router {
namespace {

using Address = std::array<unsigned char, 16>;

// The form names are compared in: lower case, without the one trailing dot of a rooted name.
std::string NameKey(std::string_view host) {
  // Only one dot is removed, so "localhost.." keys as "localhost." and matches nothing, and "."
  // keys as "", which every caller treats as no host.
  if (host.ends_with('.')) host.remove_suffix(1);
  return ToLowerAscii(host);
}

// An IPv4 text ("192.168.1.20") or an IPv6 one without brackets ("fe80::1"); IPv4 comes back
// as ::ffff:a.b.c.d, so that both forms of one address compare equal.
std::optional<Address> ParseAddress(const std::string& text, bool v6) {
  Address out{};
  if (v6) return inet_pton(AF_INET6, text.c_str(), out.data()) == 1 ? std::optional(out) : std::nullopt;
  if (inet_pton(AF_INET, text.c_str(), out.data() + 12) != 1) return std::nullopt;
  out[10] = out[11] = 0xff;
  return out;
}

// An IP literal as a Host or an Origin writes it: IPv6 in brackets.
std::optional<Address> HostAddress(const std::string& key) {
  if (key.size() > 2 && key.front() == '[' && key.back() == ']') return ParseAddress(key.substr(1, key.size() - 2), true);
  return ParseAddress(key, false);
}

bool IsLoopback(const Address& a) {
  constexpr Address kV6Loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  bool mapped_v4 = std::all_of(a.begin(), a.begin() + 10, [](unsigned char b) { return b == 0; }) && a[10] == 0xff &&
                   a[11] == 0xff;
  return a == kV6Loopback || (mapped_v4 && a[12] == 127);
}

}  // namespace

std::optional<HostPort> SplitHostPort(std::string_view authority) {
  HostPort out;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The host keeps both brackets; the text inside them is not checked here.
    out.host = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    // The port is what follows the ':' and may be empty, as in "[::1]:".
    if (!rest.empty()) out.port = rest.substr(1);
  } else {
    size_t colon = authority.find(':');
    out.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      out.port = authority.substr(colon + 1);
      // Without brackets, "::1" splits into host "" and port ":1", and the colon left in the port
      // refuses it.
      if (out.port.find(':') != std::string_view::npos) return std::nullopt;  // IPv6 needs brackets
    }
  }
  if (out.host.empty()) return std::nullopt;
  // An empty port passes this digit check, so "localhost:" gives port "".
  if (!std::all_of(out.port.begin(), out.port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return out;
}

bool SameHostName(std::string_view a, std::string_view b) {
  std::string key = NameKey(a);
  // Two empty keys would compare equal, so an empty key never matches.
  return !key.empty() && key == NameKey(b);
}

ServedNames::ServedNames(const std::vector<std::string>& computer_names, const std::vector<std::string>& addresses) {
  for (const auto& name : computer_names) {
    std::string key = NameKey(name);
    // Duplicate keys are dropped, so "POS1" and "pos1" leave one entry, kept in the order first
    // seen.
    if (!key.empty() && std::find(names_.begin(), names_.end(), key) == names_.end()) names_.push_back(key);
  }
  for (const auto& text : addresses) {
    // A ':' in the text chooses IPv6 parsing; text that parses as neither is skipped.
    std::optional<Address> address = ParseAddress(text, text.find(':') != std::string::npos);
    if (address && std::find(addresses_.begin(), addresses_.end(), *address) == addresses_.end()) {
      addresses_.push_back(*address);
    }
  }
}

bool ServedNames::Serves(std::string_view host) const {
  std::string key = NameKey(host);
  if (key.empty()) return false;
  // Any IP literal is served, not only this computer's addresses.
  return key == "localhost" || HostAddress(key) || std::find(names_.begin(), names_.end(), key) != names_.end();
}

bool ServedNames::IsThisComputer(std::string_view host) const {
  std::string key = NameKey(host);
  if (key.empty()) return false;
  // An IP literal is judged only by its address, as loopback or one of addresses_; names are not
  // consulted for it.
  if (std::optional<Address> address = HostAddress(key)) {
    return IsLoopback(*address) || std::find(addresses_.begin(), addresses_.end(), *address) != addresses_.end();
  }
  return key == "localhost" || std::find(names_.begin(), names_.end(), key) != names_.end();
}

std::string ServedNames::ComputerNamesText() const {
  std::string out;
  for (const auto& name : names_) out += (out.empty() ? "" : ", ") + name;
  return out;
}

std::vector<std::string> ThisComputerNames() {
  std::vector<std::string> names;
  char host[256] = {};
  // Writing at most 255 bytes leaves the zeroed last byte as the terminator; an empty host name
  // gives no names at all.
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return names;
  names.emplace_back(host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
    // The canonical name may repeat the host name; the ServedNames constructor folds such
    // duplicates.
    if (found != nullptr && found->ai_canonname != nullptr) names.emplace_back(found->ai_canonname);
    // The list is freed only on this path, because only a successful getaddrinfo allocates one.
    freeaddrinfo(found);
  }
  return names;
}

std::vector<std::string> ThisComputerAddresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // Interfaces with no address are skipped, and families other than IPv4 and IPv6 leave bytes
    // null and are skipped too.
    if (i->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = nullptr;
    if (i->ifa_addr->sa_family == AF_INET) {
      bytes = &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      bytes = &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
    }
    if (bytes != nullptr && inet_ntop(i->ifa_addr->sa_family, bytes, text, sizeof text) != nullptr) {
      addresses.emplace_back(text);
    }
  }
  freeifaddrs(list);
  return addresses;
}

}  // namespace verolin::router
