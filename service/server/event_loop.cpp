#include "service/server/event_loop.h"

#include <algorithm>

#include "service/server/listener.h"

namespace verolin::server {
namespace {

// The most event loops, whatever the number of cores.
constexpr size_t kMostLoops = 16;

}  // namespace

std::vector<std::unique_ptr<Loop>> MakeLoops(Listener& listener, size_t wanted) {
  if (wanted == 0) wanted = std::thread::hardware_concurrency();
  std::vector<std::unique_ptr<Loop>> loops;
  for (size_t i = 0; i < std::clamp<size_t>(wanted, 1, kMostLoops); ++i) loops.push_back(std::make_unique<Loop>(listener, i));
  return loops;
}

void Loop::Run() {
  for (;;) {
    try {
      ioc.run();
      return;
    } catch (const std::exception& e) {
      listener.LogFailure(std::string("panic in the event loop: ") + e.what());  // run() may be called again
    }
  }
}

void Loop::BeginShutdown() {
  keep.reset();
  // Connections waiting for a request close now; one making a reply sends it, then closes.
  std::vector<std::shared_ptr<Connection>> idle, writing;
  {
    std::lock_guard lock(books);
    for (Connection* c : connections) {
      if (c->phase() == Phase::kWaitingForHead) idle.push_back(c->shared_from_this());
      if (c->phase() == Phase::kWritingOnLoop) writing.push_back(c->shared_from_this());
    }
  }
  for (const auto& c : idle) c->End(How::kDrain);
  const Clock::time_point grace_end = listener.stop_grace_end;
  for (const auto& c : writing) {
    if (c->write_deadline > grace_end) c->At(grace_end, [c = c.get()] { c->End(How::kAtOnce); });
  }
}

void Loop::Admit(Connection* c) {
  {
    std::lock_guard lock(books);
    connections.insert(c);
  }
  ++held;
  if (c->phase() == Phase::kWaitingForHead) ++waiting;
}

void Loop::Remove(Connection* c, bool free_slot) {
  std::lock_guard lock(books);
  if (connections.erase(c) > 0) --held;
  if (free_slot) --listener.open;
}

}  // namespace verolin::server
