// The bound on connections: a slot for each, taken when it is accepted; at the bound the
// connection that has waited longest for a head makes room (on its loop, else the next loop's),
// and only when none can is the new one answered 503.

#include <algorithm>
#include <array>

#include "common/log_text.h"
#include "logging/applog.h"
#include "service/server/exchange.h"
#include "service/server/listen_socket.h"
#include "service/server/listener.h"

namespace verolin::server {

bool Listener::TryOpen() {
  size_t now = open;
  while (now < connection_bound) {
    if (open.compare_exchange_weak(now, now + 1)) return true;
  }
  return false;
}

Loop* Listener::NextToMakeRoom(size_t from, size_t first) const {
  for (size_t i = (from + 1) % loops.size(); i != first; i = (i + 1) % loops.size()) {
    if (loops[i]->waiting > 0) return loops[i].get();
  }
  return nullptr;
}

void Loop::Take(Accepted accepted, size_t first) {
  --held;  // here now: counted again as a connection
  if (listener.closing) return Linger(std::move(accepted.socket));
  bool slot = listener.TryOpen();
  try {
    if (!slot) {
      Connection* longest = LongestWaiting();
      Loop* next = longest == nullptr ? listener.NextToMakeRoom(index, first) : nullptr;
      if (next != nullptr) {
        // None here can make room: the next loop tries, with the socket on its own loop.
        error_code ec;
        const int handle = accepted.socket.release(ec);
        if (ec) return;  // closed with the socket
        tcp::socket moved(next->ioc);
        moved.assign(accepted.from.protocol(), handle, ec);
        if (ec) {
          ::close(handle);
          return;
        }
        ++next->held;
        accepted.socket = std::move(moved);
        net::post(next->ioc, [next, accepted = std::move(accepted), first]() mutable {
          next->Take(std::move(accepted), first);
        });
        return;
      }
      if (longest == nullptr) return Refuse(std::move(accepted));
      // One that has not sent a whole request makes room: nothing it asked for is dropped.
      long held_back = 0;
      if (listener.busy_log.Allow(Clock::now(), held_back)) {
        logging::Warn("{server} http: %d connections open, the most served at once: the connection from %v, "
                     "waiting longest for a request, is closed for a new one%v",
                     static_cast<int>(listener.open.load()), longest->remote, HeldBackText(held_back));
      }
      auto keep_alive_until_evicted = longest->shared_from_this();
      longest->End(How::kForNewConnection);
      slot = true;
    }
    auto conn = std::make_shared<Connection>(*this, std::move(accepted));
    slot = false;  // the connection's now: it frees the slot when it ends
    Admit(conn.get());
    conn->reader.Begin(Clock::now());
    conn->WaitForHead();
  } catch (const std::exception& e) {
    if (slot) --listener.open;
    listener.LogFailure(std::string("panic accepting a connection: ") + e.what());
  }
}

Connection* Loop::LongestWaiting() const {
  const Clock::time_point waited_from = Clock::now() - listener.options.timeouts.evictable_after;
  // Those whose request is arriving are passed over; a few, so that a flood costs no long search.
  std::array<const Connection*, 8> passed{};
  size_t passed_count = 0;
  // Only the loop takes waiting connections off the books: the one found stays after the unlock.
  std::lock_guard lock(books);
  for (;;) {
    Connection* longest = nullptr;
    for (Connection* c : connections) {
      if (c->phase() != Phase::kWaitingForHead || c->reader.waiting_since > waited_from) continue;
      if (std::find(passed.begin(), passed.begin() + passed_count, c) != passed.begin() + passed_count) continue;
      if (longest == nullptr || c->reader.waiting_since < longest->reader.waiting_since) longest = c;
    }
    if (longest == nullptr || !longest->RequestBytesWaiting()) return longest;
    if (passed_count == passed.size()) return nullptr;
    passed[passed_count++] = longest;
  }
}

void Loop::Refuse(Accepted accepted) {
  error_code ec;
  long held_back = 0;
  if (listener.busy_log.Allow(Clock::now(), held_back)) {
    logging::Warn("{server} http: %d connections open, the most served at once: the connection from %v "
                 "is answered 503%v",
                 static_cast<int>(listener.open.load()), EndpointText(accepted.from), HeldBackText(held_back));
  }
  accepted.socket.non_blocking(true, ec);
  accepted.socket.write_some(net::buffer(BusyReply()), ec);
  Linger(std::move(accepted.socket));
}

}  // namespace verolin::server
