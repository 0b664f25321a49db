#pragma once
// The listening sockets: the address resolved, one socket per loop bound and listened on (on the
// thread that calls Server::Start, before any loop serves), the limit of open files, and the
// texts the server shows for endpoints and socket errors.

#include <string>
#include <vector>

#include "common/error.h"

#include "service/server/net_types.h"

namespace verolin::server {

// The endpoint to listen on for "host:port" or "[host]:port", or the failure text
// ("listen tcp: address 70000: invalid port").
Result<tcp::endpoint> ResolveListen(const std::string& address);

// One listening socket on `ep` for each io_context, all on one port with SO_REUSEPORT, so that the
// kernel spreads new connections over them; the failure as the service shows it
// ("listen tcp 127.0.0.1:8900: bind: address already in use").
Result<std::vector<tcp::acceptor>> OpenListeners(const std::string& address, tcp::endpoint ep,
                                                 const std::vector<net::io_context*>& iocs);

// The soft limit of open files now, at most a bound of its own.
size_t OpenFilesLimit();

// An error text as the service shows it: "address already in use".
std::string ErrorText(const error_code& ec);

// "ip:port", or "[ip]:port" for IPv6.
std::string EndpointText(const tcp::endpoint& ep);

}  // namespace verolin::server
