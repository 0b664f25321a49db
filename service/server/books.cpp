/*
 * Keeps the counts held against the bounds with compare-and-swap loops, so any loop may take or
 * release without a lock. A take succeeds only while the count stays within its bound. Each
 * release of a descriptor count calls on_freed_, so loops that stopped accepting start again.
 */
#include "service/server/books.h"

namespace verolin::server {
namespace {

// Takes one of `bound` in `count`; false when all are taken.
bool TakeOne(std::atomic<size_t>& count, size_t bound) {
  size_t now = count.load(std::memory_order_relaxed);
  while (now < bound) {
    // On failure compare_exchange_weak reloads `now`, so the bound is checked again against the
    // fresh count.
    if (count.compare_exchange_weak(now, now + 1)) return true;
  }
  return false;
}

}  // namespace

void Books::SetBounds(DescriptorShares shares, size_t body_bytes) {
  connection_bound_ = shares.connections;
  drain_bound_ = shares.draining;
  body_bound_ = body_bytes;
}

bool Books::TakeConnection() { return TakeOne(connections_, connection_bound_); }

void Books::ReleaseConnection() {
  --connections_;
  Freed();
}

bool Books::TakeDraining() { return TakeOne(draining_, drain_bound_); }

void Books::ReleaseDraining() {
  --draining_;
  Freed();
}

void Books::ReceiveInFlight() {
  --in_flight_;
  Freed();
}

bool Books::DescriptorFree() const {
  return connections_.load(std::memory_order_relaxed) + draining_.load(std::memory_order_relaxed) +
             in_flight_.load(std::memory_order_relaxed) <
         connection_bound_ + drain_bound_;
}

bool Books::TakeBodyBytes(size_t bytes) {
  size_t now = body_bytes_.load(std::memory_order_relaxed);
  // Nothing else held: the body goes on, however large, so that none waits for ever.
  while (now == 0 || now + bytes <= body_bound_) {
    if (body_bytes_.compare_exchange_weak(now, now + bytes)) return true;
  }
  return false;
}

void Books::ReleaseBodyBytes(size_t bytes) {
  if (bytes == 0) return;
  body_bytes_ -= bytes;
  if (on_body_room_) on_body_room_();
}

void Books::Freed() {
  if (on_freed_) on_freed_();
}

}  // namespace verolin::server
