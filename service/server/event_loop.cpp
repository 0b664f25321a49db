// A loop's life: its thread, its books of connections, and the stop.

#include "service/server/event_loop.h"

#include <string>
#include <vector>

#include "service/server/connection.h"
#include "service/server/listener.h"

namespace verolin::server {

Loop::Loop(Listener& listener, size_t index)
    : listener_(listener), index_(index), keep_(net::make_work_guard(ioc_)), accept_pause_(ioc_) {}

Loop::~Loop() { Join(); }

void Loop::Listen(tcp::acceptor acceptor) { acceptor_.emplace(std::move(acceptor)); }

void Loop::Run() {
  net::post(ioc_, [this] { AcceptReady(); });
  for (;;) {
    try {
      ioc_.run();
      return;
    } catch (const std::exception& e) {
      listener_.LogFailure(std::string("panic in the event loop: ") + e.what());  // run() may be called again
    }
  }
}

void Loop::RunOnThread() {
  thread_ = std::thread([this] { Run(); });
}

void Loop::Join() {
  if (thread_.joinable()) thread_.join();
}

void Loop::PostShutdown() {
  net::post(ioc_, [this] { BeginShutdown(); });
}

void Loop::PostResume() {
  // Looked at first without a write: every close calls this for every loop.
  if (paused_.load(std::memory_order_relaxed) && paused_.exchange(false)) net::post(ioc_, [this] { AcceptReady(); });
}

void Loop::BeginShutdown() {
  // Dropping the guard lets run() return once no other work remains.
  keep_.reset();
  error_code ec;
  if (acceptor_) acceptor_->close(ec);
  accept_pause_.cancel();
  // Walks a copy, so the map may change while each Stop runs and each connection stays alive
  // through its own Stop.
  std::vector<std::shared_ptr<Connection>> all;
  all.reserve(connections_.size());
  for (const auto& [c, held] : connections_) all.push_back(held);
  for (const auto& c : all) c->Stop();
}

void Loop::Forget(Connection* c) { connections_.erase(c); }

void Loop::WaitForBodyRoom(std::shared_ptr<Connection> c) {
  waiting_for_body_room_.push_back(std::move(c));
  bodies_wait_ = true;
  // Room that came before the flag was up is seen now.
  ResumeBodies();
}

void Loop::PostBodyRoom() {
  // A relaxed look, with no post when nothing waits, so a freed body costs the other loops nothing
  // then.
  if (bodies_wait_.load(std::memory_order_relaxed)) net::post(ioc_, [this] { ResumeBodies(); });
}

void Loop::ResumeBodies() {
  while (!waiting_for_body_room_.empty()) {
    // An expired entry, whose connection is gone, is dropped and the next one is looked at.
    std::shared_ptr<Connection> c = waiting_for_body_room_.front().lock();
    if (c && !c->ResumeBody()) return;  // still no room: it keeps its place
    waiting_for_body_room_.pop_front();
  }
  // Lowered only once the queue is empty; a connection still short of room returns above with the
  // flag left up.
  bodies_wait_ = false;
}

void Loop::Touch(Connection* c) {
  // A connection already queued is unlinked first, so touching it again moves it to the tail.
  if (c->queued_) StopWaiting(c);
  c->queued_ = true;
  c->waiting_from_ = Clock::now();
  c->waiting_prev_ = last_waiting_;
  c->waiting_next_ = nullptr;
  (last_waiting_ ? last_waiting_->waiting_next_ : first_waiting_) = c;
  last_waiting_ = c;
  // After the unlink, c can be the head only if the queue was empty, so only then is the published
  // time stale.
  if (first_waiting_ == c) PublishOldestWaiting();
}

void Loop::StopWaiting(Connection* c) {
  if (!c->queued_) return;
  c->queued_ = false;
  const bool was_first = first_waiting_ == c;
  (c->waiting_prev_ ? c->waiting_prev_->waiting_next_ : first_waiting_) = c->waiting_next_;
  (c->waiting_next_ ? c->waiting_next_->waiting_prev_ : last_waiting_) = c->waiting_prev_;
  c->waiting_prev_ = c->waiting_next_ = nullptr;
  // Only removing the head changes the oldest time; an empty queue publishes max().
  if (was_first) PublishOldestWaiting();
}

void Loop::PublishOldestWaiting() {
  const Clock::time_point oldest = first_waiting_ ? first_waiting_->waiting_from_ : Clock::time_point::max();
  // Stored as a bare count so that any thread reads it without a lock, as oldest_waiting() does.
  oldest_waiting_.store(oldest.time_since_epoch().count(), std::memory_order_relaxed);
}

}  // namespace verolin::server
