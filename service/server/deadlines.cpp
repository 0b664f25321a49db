/*
 * Pure arithmetic over Timeouts and moments the caller passes, so it can be tested without a
 * clock.
 */
#include "service/server/deadlines.h"

#include <algorithm>

namespace verolin::server {

DeadlineClock::time_point HeadDeadline(const Timeouts& timeouts, DeadlineClock::time_point waiting_since,
                                       std::optional<DeadlineClock::time_point> head_started) {
  // Once a byte has come, only the head bound counts: with head at 10 s and the first byte at 100
  // s, the head ends at 110 s.
  return head_started ? *head_started + timeouts.head : waiting_since + timeouts.idle;
}

BodyReadDeadline BodyReadDeadlineAt(const Timeouts& timeouts, DeadlineClock::time_point body_started,
                                    uint64_t body_bytes, DeadlineClock::time_point now) {
  // This is when body_bytes would average exactly the minimum rate: 50,000 bytes at 500 B/s give
  // 100,000 ms, and a rate of 0 divides by 1.
  const auto at_rate = std::chrono::milliseconds(body_bytes * 1000 / std::max<size_t>(1, timeouts.body_min_rate));
  return {body_started + std::max<std::chrono::milliseconds>(timeouts.body_rate_after, at_rate),
          std::min(now + timeouts.body_read, body_started + timeouts.body_total)};
}

DeadlineClock::time_point StopBound(const Timeouts& timeouts, DeadlineClock::time_point stop_grace_end,
                                    DeadlineClock::time_point grace_from) {
  if (grace_from == DeadlineClock::time_point::min()) return stop_grace_end;
  return std::max(stop_grace_end, grace_from + timeouts.stop_grace);
}

std::string KeepAliveText(std::chrono::milliseconds idle) {
  // Truncated to whole seconds, so 400 ms gives 0, which is raised to 1.
  return "timeout=" + std::to_string(std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(idle).count()));
}

}  // namespace verolin::server
