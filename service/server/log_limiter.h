#pragma once
// At most one log line an interval for a failure that comes in bursts (a flood of connections,
// the descriptor limit reached), so that the burst cannot flood the log; the next line written
// says how many were held back.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace verolin::server {

class LogLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LogLimiter(Clock::duration interval = std::chrono::seconds(1)) : interval_(interval) {}

  // Whether a line may be written at `now`; when it may, `held_back` is set to the number of
  // lines refused since the last one. Safe across threads.
  bool Allow(Clock::time_point now, long& held_back);

 private:
  std::mutex mu_;
  const Clock::duration interval_;
  std::optional<Clock::time_point> last_;  // guarded by mu_
  long held_back_ = 0;                     // guarded by mu_
};

// What a line adds for the lines held back before it: "" for none, else
// " (and 3 more like it since the last line)".
std::string HeldBackText(long held_back);

}  // namespace verolin::server
