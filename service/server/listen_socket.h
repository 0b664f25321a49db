#pragma once
// The listening socket: the address resolved, bound and listened on (Listener::Listen, on the
// thread that calls Server::Start, before any other thread serves), and the texts the server
// shows for endpoints and socket errors.

#include <string>

#include "service/server/net_types.h"

namespace verolin::server {

// An error text as the service shows it: "address already in use".
std::string ErrorText(const error_code& ec);

// "ip:port", or "[ip]:port" for IPv6.
std::string EndpointText(const tcp::endpoint& ep);

}  // namespace verolin::server
