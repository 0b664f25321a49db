#pragma once
// One event loop: its own listening socket (one per loop, SO_REUSEPORT, so that the kernel spreads
// new connections and no listener passes between threads), the connections it accepted from its
// accept to their close, their socket waits and the timer queue that holds every deadline of
// them. Only the loop's thread touches what is here, but for the few members marked otherwise.

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>

#include "service/server/net_types.h"

namespace verolin::server {

class Connection;
class Listener;

class Loop {
 public:
  Loop(Listener& listener, size_t index);
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  Listener& listener() const { return listener_; }
  size_t index() const { return index_; }
  net::io_context& ioc() { return ioc_; }

  // Before the loop runs: the listening socket it accepts on.
  void Listen(tcp::acceptor acceptor);
  // Before the loop runs: it will not, and accepts nothing.
  void CloseListener() { acceptor_.reset(); }
  // Runs the loop on the calling thread until Stop has ended all its work; a handler that throws
  // is logged and the loop goes on.
  void Run();
  // Runs it on a thread of its own; throws std::system_error when none can start.
  void RunOnThread();
  void Join();

  // Any thread: the stop began. Posted to the loop: it accepts no more and stops its connections.
  void PostShutdown();
  // Any thread: a descriptor freed; a loop that stopped accepting at the descriptor limit starts
  // again.
  void PostResume();
  // Any thread: room came under the bound of bodies in memory; the bodies waiting for it here
  // look again, in the order they came.
  void PostBodyRoom();
  // Any thread: since when the connection here waiting longest on its client has waited (it could
  // make room at the bound); time_point::max() when none waits.
  Clock::time_point oldest_waiting() const {
    return Clock::time_point(Clock::duration(oldest_waiting_.load(std::memory_order_relaxed)));
  }

  // On the loop, for its connections: one waits on its client from now (for a head, for its
  // body, for room to write its reply; again after each piece that came or went), or no more. They
  // queue in that order, so the one waiting longest is the first: nginx's queue of reusable
  // connections, which make room at the bound.
  void Touch(Connection* c);
  void StopWaiting(Connection* c);
  // Its body waits for room under the bound of bodies in memory.
  void WaitForBodyRoom(std::shared_ptr<Connection> c);
  // Takes a closed connection off the books.
  void Forget(Connection* c);
  // What draining sockets read into.
  std::array<char, 4096>& discard() { return discard_; }

 private:
  // accepting.cpp
  void AcceptReady();
  void WaitForConnections();
  void AcceptFailed(int error);
  void Admit(int fd, const tcp::endpoint& from);
  // At the bound: the connection whose client has kept it waiting longest makes room, here or on
  // the loop where it is, to which the new socket passes (`hops` loops have had it so far); when
  // none can, the new one is answered 503.
  void AtTheBound(int fd, const tcp::endpoint& from, size_t hops);
  void TakeAtTheBound(int fd, const tcp::endpoint& from, size_t hops);
  void PublishOldestWaiting();
  Connection* LongestWaiting() const;
  void Open(int fd, const tcp::endpoint& from);
  void Refuse(int fd, const tcp::endpoint& from);
  void BeginShutdown();
  void ResumeBodies();

  Listener& listener_;
  const size_t index_;
  // One thread runs it and alone touches its sockets and timers (other threads only post to it),
  // so the reactor takes no lock for a socket's operations.
  net::io_context ioc_{BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO};
  // Keeps a loop without connections running until the stop.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> keep_;
  std::optional<tcp::acceptor> acceptor_;
  net::steady_timer accept_pause_;  // the pause after a failed accept
  std::chrono::milliseconds backoff_{0};
  // Any thread: accepting stopped at the descriptor limit until a descriptor frees.
  std::atomic<bool> paused_{false};
  // The connections waiting on their client, longest first (linked through the connections).
  Connection* first_waiting_ = nullptr;
  Connection* last_waiting_ = nullptr;
  std::atomic<Clock::rep> oldest_waiting_{Clock::time_point::max().time_since_epoch().count()};  // written on the loop
  std::unordered_map<Connection*, std::shared_ptr<Connection>> connections_;
  std::deque<std::weak_ptr<Connection>> waiting_for_body_room_;
  std::atomic<bool> bodies_wait_{false};  // any thread: waiting_for_body_room_ may hold some
  std::array<char, 4096> discard_;
  std::thread thread_;  // for the loops after the first
};

}  // namespace verolin::server
