#pragma once
// The server's books: what every loop counts against the bounds, in atomics any loop may touch.
// A socket counts from its accept to its close: as a connection (against the connection bound)
// or as a socket draining after its reply (against the drain bound); a socket on its way from
// one loop to another at the bound counts as in flight. Accepting stops while these fill every
// descriptor the limit of open files leaves, so that accept never fails for the want of one.
// The body bytes held in memory have a bound of their own.

#include <atomic>
#include <cstddef>
#include <functional>

#include "service/server/admission.h"

namespace verolin::server {

class Books {
 public:
  // Set once by Listener::Listen, before any loop serves.
  void SetBounds(DescriptorShares shares, size_t body_bytes);
  size_t connection_bound() const { return connection_bound_; }

  // A slot for a new connection; false at the bound.
  bool TakeConnection();
  // Its connection ended (or never was made after TakeConnection).
  void ReleaseConnection();
  size_t connections() const { return connections_.load(std::memory_order_relaxed); }

  // A socket begins to drain: false when as many drain as the bound allows.
  bool TakeDraining();
  void ReleaseDraining();

  // A socket passed to another loop at the bound, and taken there.
  void SendInFlight() { ++in_flight_; }
  void ReceiveInFlight();

  // Whether a loop may accept one more socket now: connections, draining sockets and those in
  // flight leave a descriptor for it.
  bool DescriptorFree() const;
  // Called whenever a descriptor frees (any thread): loops that stopped accepting start again.
  void OnDescriptorFreed(std::function<void()> freed) { on_freed_ = std::move(freed); }

  // Room for `bytes` more body bytes in memory; false past the bound. A body alone is never
  // refused, whatever its size.
  bool TakeBodyBytes(size_t bytes);
  // Gives room back; bodies waiting for room look again.
  void ReleaseBodyBytes(size_t bytes);
  void OnBodyRoom(std::function<void()> room) { on_body_room_ = std::move(room); }

 private:
  void Freed();

  size_t connection_bound_ = 0;  // written before the loops start, read-only after
  size_t drain_bound_ = 0;
  size_t body_bound_ = 0;
  std::function<void()> on_freed_;  // set before the loops start
  std::function<void()> on_body_room_;  // likewise
  std::atomic<size_t> connections_{0};
  std::atomic<size_t> draining_{0};
  std::atomic<size_t> in_flight_{0};
  std::atomic<size_t> body_bytes_{0};
};

}  // namespace verolin::server
