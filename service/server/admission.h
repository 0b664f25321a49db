#pragma once
// What the server lets in, without sockets or threads: how the limit of open files is shared
// between connections and sockets draining after them, and the queue of requests that wait for
// a thread once as many are being answered as the bound allows. The bound is on work (threads),
// not on connections: a connection waiting for a request costs its socket only.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace verolin::server {

// What the limit of open files leaves, beside the service's own descriptors.
struct DescriptorShares {
  size_t connections = 0;  // connections open at once
  size_t draining = 0;     // sockets draining after their close at once
};

// The sockets draining at once, at the least, whatever the limit.
inline constexpr size_t kFewestDraining = 16;

// `limit`: the soft limit of open files; `own`: the descriptors the service keeps for its files,
// event loops and accepting threads. `fixed_connections` 0: connections get seven eighths of the
// rest and draining sockets the eighth; else connections get that many and draining the rest.
// Each share is at least 1 connection and kFewestDraining sockets.
DescriptorShares ShareDescriptors(size_t limit, size_t own, size_t fixed_connections);

// Tasks past the bound of those running at once, first come first served, each with the moment
// it gives up waiting. Not safe across threads: its owner's lock guards every call.
class WaitingTasks {
 public:
  using Clock = std::chrono::steady_clock;

  struct Task {
    std::function<void()> run;
    // Runs instead of `run` when no thread took the task by `give_up_at`.
    std::function<void()> gave_up;
    Clock::time_point give_up_at = Clock::time_point::max();
  };

  void Push(Task task) { tasks_.push_back(std::move(task)); }
  // The task waiting longest; REQUIRES: !empty().
  Task TakeOldest();
  // Takes out the tasks whose moment has come at `now`, oldest first; the others keep their order.
  std::vector<Task> TakeGivenUp(Clock::time_point now);
  // The soonest moment a waiting task gives up; none when no task has one.
  std::optional<Clock::time_point> NextGiveUp() const;

  bool empty() const { return tasks_.empty(); }
  size_t size() const { return tasks_.size(); }

 private:
  std::deque<Task> tasks_;
};

}  // namespace verolin::server
