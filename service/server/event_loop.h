#pragma once
// One event loop and the books of its connections. Only its own thread runs its handlers, and it
// holds its connections in kWaitingForHead and kWritingOnLoop (and kAnswering for a request
// answered at once); the others are on its books while another thread holds them (see Phase).
// The books (and the counters beside them) are also changed by the thread that ends a connection
// it answers, under `books`.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "service/server/connection.h"
#include "service/server/linger.h"

namespace verolin::server {

// One event loop and the connections it serves, which wait there for a request. The first runs
// on the thread that called Start, the others on threads of their own.
struct Loop {
  Loop(Listener& l, size_t i) : listener(l), index(i) {
    // Opens the loop's own descriptors (its epoll set, wake-up and timer) now rather than with
    // its first connection, so that a connection costs its socket only.
    tcp::socket opens_the_reactor(ioc);
  }

  // Serves until nothing is left to do; a handler that throws is logged and the loop goes on.
  void Run();
  // A new connection: it takes a free slot, or the place of the connection here that has waited
  // longest for a head; when none here can make room the next loop with a connection waiting for
  // a head tries, up to the loop `first` that tried first, and when no loop can, it is answered 503.
  void Take(Accepted accepted, size_t first);
  // The connection here that has waited longest for a complete head and may make room for a new
  // one (waiting past Timeouts::evictable_after, no request bytes unread in its socket), or null.
  Connection* LongestWaiting() const;
  void Refuse(Accepted accepted);
  void Linger(tcp::socket s);
  void Drain(const std::shared_ptr<Lingering>& l);
  // Closes the connections waiting for a request; the reads and writes of those answering one
  // get the stop grace.
  void BeginShutdown();
  // Puts a new connection on the books, counted as waiting for a head in kWaitingForHead.
  void Admit(Connection* c);
  // Takes a connection, kEnded, off the books; its slot stays taken when a new connection takes
  // it over.
  void Remove(Connection* c, bool free_slot);

  Listener& listener;
  const size_t index;
  // Declared before the io_context, so that the connections destroyed with its handlers still
  // find them. The loop changes it, and a worker that ends a connection it answers.
  mutable std::mutex books;
  std::unordered_set<Connection*> connections;  // guarded by books
  // The connections placed here, or on their way here: what new connections are spread by.
  std::atomic<size_t> held{0};
  // Those of its connections in kWaitingForHead: what could make room at the bound. Changed by
  // Connection::MoveTo, on this loop.
  std::atomic<size_t> waiting{0};
  net::io_context ioc{1};
  // Keeps a loop without connections running until Stop.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> keep{net::make_work_guard(ioc)};
  std::thread thread;  // for the loops after the first
  char discard[4096];  // what draining sockets read into
};

// The event loops for `wanted` (0: one per core), at most kMostLoops.
std::vector<std::unique_ptr<Loop>> MakeLoops(Listener& listener, size_t wanted);

}  // namespace verolin::server
