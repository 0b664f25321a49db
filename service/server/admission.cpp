#include "service/server/admission.h"

#include <algorithm>

namespace verolin::server {

DescriptorShares ShareDescriptors(size_t limit, size_t own, size_t fixed_connections) {
  const size_t left = limit > own ? limit - own : 0;
  DescriptorShares shares;
  if (fixed_connections != 0) {
    shares.connections = fixed_connections;
    shares.draining = left > fixed_connections ? left - fixed_connections : 0;
  } else {
    shares.draining = left / 8;
    shares.connections = left - shares.draining;
  }
  shares.connections = std::max<size_t>(1, shares.connections);
  shares.draining = std::max(kFewestDraining, shares.draining);
  return shares;
}

WaitingTasks::Task WaitingTasks::TakeOldest() {
  Task oldest = std::move(tasks_.front());
  tasks_.pop_front();
  return oldest;
}

std::vector<WaitingTasks::Task> WaitingTasks::TakeGivenUp(Clock::time_point now) {
  std::vector<Task> given_up;
  auto kept = std::stable_partition(tasks_.begin(), tasks_.end(), [now](const Task& t) { return t.give_up_at > now; });
  std::move(kept, tasks_.end(), std::back_inserter(given_up));
  tasks_.erase(kept, tasks_.end());
  return given_up;
}

std::optional<WaitingTasks::Clock::time_point> WaitingTasks::NextGiveUp() const {
  std::optional<Clock::time_point> soonest;
  for (const Task& t : tasks_) {
    if (t.give_up_at != Clock::time_point::max() && (!soonest || t.give_up_at < *soonest)) soonest = t.give_up_at;
  }
  return soonest;
}

}  // namespace verolin::server
