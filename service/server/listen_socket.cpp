#include "service/server/listen_socket.h"

#include <netdb.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "common/errno_text.h"
#include "logging/applog.h"
#include "service/server/admission.h"
#include "service/server/listener.h"

namespace verolin::server {
namespace {

// Descriptors the service keeps for its own files, beside connections and draining sockets...
constexpr size_t kOwnFiles = 64;
// ...and for each event loop (its epoll set, wake-up and timer) with its accepting thread's set.
constexpr size_t kFilesPerLoop = 4;
// The most connections, whatever the limit of open files (an unlimited one included).
constexpr size_t kMostConnections = size_t{1} << 20;

// Splits "host:port" or "[host]:port".
bool SplitHostPort(const std::string& address, std::string& host, std::string& port) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return true;
}

// The endpoint to listen on for an address, or the failure text.
Result<tcp::endpoint> ResolveListen(const std::string& address) {
  std::string host, port_text;
  if (!SplitHostPort(address, host, port_text)) {
    return Error::New("listen tcp: address " + address + ": missing port in address");
  }
  unsigned port = 0;
  if (!port_text.empty()) {
    bool digits = std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      if (port_text.size() > 5 || std::stoul(port_text) > 65535) {
        return Error::New("listen tcp: address " + port_text + ": invalid port");
      }
      port = static_cast<unsigned>(std::stoul(port_text));
    } else {
      servent result{}, *found = nullptr;
      char buf[1024];
      getservbyname_r(port_text.c_str(), "tcp", &result, buf, sizeof buf, &found);
      if (found == nullptr) return Error::New("listen tcp: lookup tcp/" + port_text + ": unknown port");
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

}  // namespace

std::string ErrorText(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return ErrnoText(ec.value());
  return ec.message();
}

std::string EndpointText(const tcp::endpoint& ep) {
  std::string ip = ep.address().to_string();
  return ListenAddress(ip, std::to_string(ep.port()));
}

Error Listener::Listen() {
  Result<tcp::endpoint> ep = ResolveListen(address);
  if (!ep.ok()) return ep.error();
  error_code ec;
  std::string prefix = "listen tcp " + address + ": ";
  tcp::acceptor acceptor(loops.front()->ioc);
  acceptor.open(ep->protocol(), ec);
  if (ec) return Error::New(prefix + "socket: " + ErrorText(ec));
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (ep->address().is_v6() && ep->address().is_unspecified()) acceptor.set_option(net::ip::v6_only(false), ec);
  acceptor.bind(*ep, ec);
  if (ec) {
    acceptor.close();
    return Error::New(prefix + "bind: " + ErrorText(ec));
  }
  acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor.close();
    return Error::New(prefix + "listen: " + ErrorText(ec));
  }
  stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) {
    acceptor.close();
    return Error::New(prefix + "eventfd: " + ErrnoText(errno));
  }
  // Non-blocking: of the threads woken for a connection, those that find none wait again.
  acceptor.non_blocking(true, ec);
  bound = acceptor.local_endpoint(ec);
  listen_fd = acceptor.release(ec);
  if (Error err = OpenAcceptWaits()) {
    for (int fd : accept_waits) ::close(fd);
    accept_waits.clear();
    ::close(listen_fd);
    listen_fd = -1;
    return Error::New(prefix + err.message());
  }
  // The limit in force now: the service raised it to the hard limit before it started serving.
  rlimit files{};
  size_t limit = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    limit = files.rlim_cur == RLIM_INFINITY ? kMostConnections : std::min<size_t>(files.rlim_cur, kMostConnections);
  }
  const DescriptorShares shares = ShareDescriptors(limit, kOwnFiles + kFilesPerLoop * loops.size(), options.max_connections);
  connection_bound = shares.connections;
  drain_bound = shares.draining;
  logging::Info("{server} http: at most %d connections open and %d requests answered on worker threads at once",
                static_cast<int>(connection_bound), static_cast<int>(std::max<size_t>(1, options.max_requests)));
  return {};
}

}  // namespace verolin::server
