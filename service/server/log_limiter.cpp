/*
 * Rate-limits log lines: Allow grants one line per interval under the mutex, counts the refusals,
 * and hands that count to the next grant for HeldBackText to render.
 */
#include "service/server/log_limiter.h"

namespace verolin::server {

bool LogLimiter::Allow(Clock::time_point now, long& held_back) {
  std::lock_guard lock(mu_);
  if (last_ && now - *last_ < interval_) {
    ++held_back_;
    return false;
  }
  last_ = now;
  held_back = held_back_;
  held_back_ = 0;
  return true;
}

std::string HeldBackText(long held_back) {
  if (held_back == 0) return "";
  return " (and " + std::to_string(held_back) + " more like it since the last line)";
}

}  // namespace verolin::server
