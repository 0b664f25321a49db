#pragma once
// Linger and drain: a socket closed after its reply sends FIN and drops what the client still
// sends for a short while, on the loop that ended it, so that the client reads the reply rather
// than a reset. Its connection is kEnded by then: the socket lingers alone.

#include "service/server/net_types.h"

namespace verolin::server {

// A socket closed after its reply: it reads and drops what still comes for a short while, so
// that closing with unread bytes does not reset the connection before the client read the reply.
struct Lingering {
  explicit Lingering(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
  tcp::socket socket;
  net::steady_timer timer;
};

// Reads and drops what the socket holds now, so that closing it sends no reset.
void ReadOut(int fd);

}  // namespace verolin::server
