/*
 * Splits the open-file limit into a share for connections and a share for draining sockets, and
 * keeps a first-come queue of waiting tasks that can be withdrawn by ticket.
 */
#include "service/server/admission.h"

#include <algorithm>

namespace verolin::server {

DescriptorShares ShareDescriptors(size_t limit, size_t own, size_t fixed_connections) {
  // The subtraction stops at 0 when own exceeds limit. For example, 1024 and 96 leave 928; 928/8
  // gives 116 for draining and 812 for connections.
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
  // The floors apply after the split, so the two shares can add up to more than left.
  shares.draining = std::max(kFewestDraining, shares.draining);
  return shares;
}

WaitingTasks::Ticket WaitingTasks::Push(std::function<void()> task) {
  tasks_.push_back({++last_, std::move(task)});
  return last_;
}

std::function<void()> WaitingTasks::TakeOldest() {
  std::function<void()> oldest = std::move(tasks_.front().run);
  tasks_.pop_front();
  return oldest;
}

bool WaitingTasks::Withdraw(Ticket ticket) {
  // Tickets grow with each Push, and tasks leave only from the front or by erase, so the deque
  // stays sorted by ticket and a binary search finds a ticket.
  auto at = std::lower_bound(tasks_.begin(), tasks_.end(), ticket,
                             [](const Task& t, Ticket wanted) { return t.ticket < wanted; });
  if (at == tasks_.end() || at->ticket != ticket) return false;
  tasks_.erase(at);
  return true;
}

}  // namespace verolin::server
