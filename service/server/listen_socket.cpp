/*
 * Turns a listen address into an endpoint and opens one listening socket per io_context on it.
 * ResolveListen splits host from port and takes a numeric port up to 65535 or a tcp service name.
 * An empty host becomes the IPv6 any address, a literal IP is used as is, and any other host is
 * resolved with IPv4 preferred. OpenListeners first binds a probe without SO_REUSEPORT, so a port
 * that anyone already listens on fails before the shared sockets open. The probe also learns the
 * port chosen for port 0.
 */
#include "service/server/listen_socket.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "common/errno_text.h"
#include "service/server/server.h"

namespace verolin::server {
namespace {

// The most connections, whatever the limit of open files (an unlimited one included).
constexpr size_t kMostConnections = size_t{1} << 20;

// Splits "host:port" or "[host]:port".
bool SplitHostPort(const std::string& address, std::string& host, std::string& port) {
  // The last colon splits, so "[::1]:80" gives "::1" and "80" once the brackets are dropped, and
  // ":8080" gives an empty host.
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return true;
}

}  // namespace

Result<tcp::endpoint> ResolveListen(const std::string& address) {
  std::string host, port_text;
  if (!SplitHostPort(address, host, port_text)) {
    return Error::New("listen tcp: address " + address + ": missing port in address");
  }
  unsigned port = 0;
  // An empty port text, as in "host:", leaves port 0 for the kernel to choose.
  if (!port_text.empty()) {
    bool digits = std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      // The length test runs first so stoul never sees a digit run too long for it; "70000" passes
      // it and fails the range.
      if (port_text.size() > 5 || std::stoul(port_text) > 65535) {
        return Error::New("listen tcp: address " + port_text + ": invalid port");
      }
      port = static_cast<unsigned>(std::stoul(port_text));
    } else {
      servent result{}, *found = nullptr;
      char buf[1024];
      getservbyname_r(port_text.c_str(), "tcp", &result, buf, sizeof buf, &found);
      if (found == nullptr) return Error::New("listen tcp: lookup tcp/" + port_text + ": unknown port");
      // servent keeps the port in network byte order, hence ntohs.
      port = ntohs(static_cast<uint16_t>(found->s_port));
    }
  }
  if (host.empty()) return tcp::endpoint(net::ip::address_v6::any(), static_cast<uint16_t>(port));
  boost::system::error_code ec;
  net::ip::address ip = net::ip::make_address(host, ec);
  if (!ec) return tcp::endpoint(ip, static_cast<uint16_t>(port));
  // A host name: the first IPv4 address it has, else its first address.
  net::io_context ioc;
  tcp::resolver resolver(ioc);
  auto results = resolver.resolve(host, "", ec);
  if (ec || results.empty()) return Error::New("listen tcp: lookup " + host + ": no such host");
  tcp::endpoint chosen = results.begin()->endpoint();
  for (const auto& r : results) {
    if (r.endpoint().address().is_v4()) {
      chosen = r.endpoint();
      break;
    }
  }
  chosen.port(static_cast<uint16_t>(port));
  return chosen;
}


std::string ErrorText(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return ErrnoText(ec.value());
  return ec.message();
}

std::string EndpointText(const tcp::endpoint& ep) {
  std::string ip = ep.address().to_string();
  return ListenAddress(ip, std::to_string(ep.port()));
}

Result<std::vector<tcp::acceptor>> OpenListeners(const std::string& address, tcp::endpoint ep,
                                                 const std::vector<net::io_context*>& iocs) {
  const std::string prefix = "listen tcp " + address + ": ";
  error_code ec;
  // Turning v6_only off for the IPv6 any address lets these sockets take IPv4 clients as well.
  const bool any_v6 = ep.address().is_v6() && ep.address().is_unspecified();
  {
    // A socket of the service's own could join a port that another one of the same user holds:
    // the port is tried first as one socket alone, which fails while anyone listens there.
    tcp::acceptor probe(*iocs.front());
    probe.open(ep.protocol(), ec);
    if (ec) return Error::New(prefix + "socket: " + ErrorText(ec));
    probe.set_option(tcp::acceptor::reuse_address(true), ec);
    if (any_v6) probe.set_option(net::ip::v6_only(false), ec);
    probe.bind(ep, ec);
    if (ec) return Error::New(prefix + "bind: " + ErrorText(ec));
    // The probe closes at the end of this block, before the shared sockets below bind that same
    // port.
    ep.port(probe.local_endpoint(ec).port());  // the port chosen for port 0
  }
  std::vector<tcp::acceptor> listeners;
  for (net::io_context* ioc : iocs) {
    tcp::acceptor acceptor(*ioc);
    acceptor.open(ep.protocol(), ec);
    if (ec) return Error::New(prefix + "socket: " + ErrorText(ec));
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    int one = 1;
    if (::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) {
      return Error::New(prefix + "setsockopt: " + ErrnoText(errno));
    }
    if (any_v6) acceptor.set_option(net::ip::v6_only(false), ec);
    acceptor.bind(ep, ec);
    if (ec) return Error::New(prefix + "bind: " + ErrorText(ec));
    acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return Error::New(prefix + "listen: " + ErrorText(ec));
    // Non-blocking, so an accept with nothing pending returns at once instead of waiting.
    acceptor.non_blocking(true, ec);
    listeners.push_back(std::move(acceptor));
  }
  return listeners;
}

size_t OpenFilesLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024;
  // A soft limit of 1024 gives 1024, an unlimited one 1 << 20, and a failed getrlimit 1024.
  return files.rlim_cur == RLIM_INFINITY ? kMostConnections : std::min<size_t>(files.rlim_cur, kMostConnections);
}

}  // namespace verolin::server
