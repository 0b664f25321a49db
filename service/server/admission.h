#pragma once
// What the server lets in, without sockets or threads: how the limit of open files is shared
// between connections and sockets draining after them, and the queue of requests that wait for
// a thread once as many are being answered as the bound allows.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace verolin::server {

// What the limit of open files leaves, beside the service's own descriptors.
struct DescriptorShares {
  size_t connections = 0;  // connections open at once
  size_t draining = 0;     // sockets draining after their close at once
};

// The sockets draining at once, at the least, whatever the limit.
inline constexpr size_t kFewestDraining = 16;

// `limit`: the soft limit of open files; `own`: the descriptors the service keeps for its files,
// event loops. `fixed_connections` 0: connections get seven eighths of the
// rest and draining sockets the eighth; else connections get that many and draining the rest.
// Each share is at least 1 connection and kFewestDraining sockets.
DescriptorShares ShareDescriptors(size_t limit, size_t own, size_t fixed_connections);

// Tasks past the bound of those running at once, first come first served; each has a ticket by
// which its owner may take it back before a thread takes it. Not safe across threads: its owner's
// lock guards every call.
class WaitingTasks {
 public:
  using Ticket = uint64_t;  // never 0

  Ticket Push(std::function<void()> task);
  // The task waiting longest; REQUIRES: !empty().
  std::function<void()> TakeOldest();
  // Takes the task of `ticket` out, so that it never runs; false when it is not waiting (a thread
  // took it, or it was taken back).
  bool Withdraw(Ticket ticket);

  bool empty() const { return tasks_.empty(); }
  size_t size() const { return tasks_.size(); }

 private:
  struct Task {
    Ticket ticket;
    std::function<void()> run;
  };
  std::deque<Task> tasks_;  // in the order they came, so in the order of their tickets
  Ticket last_ = 0;
};

}  // namespace verolin::server
