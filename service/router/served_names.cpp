#include "service/router/served_names.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>

#include "common/ascii.h"

namespace verolin::router {
namespace {

// The form names are compared in: lower case, without the one trailing dot of a rooted name.
std::string NameKey(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  return ToLowerAscii(host);
}

bool IsIpLiteral(const std::string& host) {
  unsigned char address[16];
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), address) == 1;
  }
  return inet_pton(AF_INET, host.c_str(), address) == 1;
}

}  // namespace

std::optional<HostPort> SplitHostPort(std::string_view authority) {
  HostPort out;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    if (!rest.empty()) out.port = rest.substr(1);
  } else {
    size_t colon = authority.find(':');
    out.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      out.port = authority.substr(colon + 1);
      if (out.port.find(':') != std::string_view::npos) return std::nullopt;  // IPv6 needs brackets
    }
  }
  if (out.host.empty()) return std::nullopt;
  if (!std::all_of(out.port.begin(), out.port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return out;
}

ServedNames::ServedNames(const std::vector<std::string>& computer_names) {
  for (const auto& name : computer_names) {
    std::string key = NameKey(name);
    if (!key.empty() && std::find(names_.begin(), names_.end(), key) == names_.end()) names_.push_back(key);
  }
}

bool ServedNames::Serves(std::string_view host) const {
  std::string key = NameKey(host);
  if (key.empty()) return false;
  return key == "localhost" || IsIpLiteral(key) || std::find(names_.begin(), names_.end(), key) != names_.end();
}

std::string ServedNames::ComputerNamesText() const {
  std::string out;
  for (const auto& name : names_) out += (out.empty() ? "" : ", ") + name;
  return out;
}

std::vector<std::string> ThisComputerNames() {
  std::vector<std::string> names;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return names;
  names.emplace_back(host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
    if (found != nullptr && found->ai_canonname != nullptr) names.emplace_back(found->ai_canonname);
    freeaddrinfo(found);
  }
  return names;
}

}  // namespace verolin::router
