#pragma once
// What passes between the service manager and a running service: control requests one way,
// status reports the other, and a clock the control loop waits on (fake in tests).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// Control codes as the service manager numbers them.
enum class Control : uint32_t {
  kStop = 1,
  kPause = 2,
  kContinue = 3,
  kInterrogate = 4,
  kShutdown = 5,
};

enum class State : uint32_t {
  kStopped = 1,
  kStartPending = 2,
  kStopPending = 3,
  kRunning = 4,
  kContinuePending = 5,
  kPausePending = 6,
  kPaused = 7,
};

// Accepted-controls bits.
inline constexpr uint32_t kAcceptStop = 1;
inline constexpr uint32_t kAcceptPauseContinue = 2;
inline constexpr uint32_t kAcceptShutdown = 4;

struct Status {
  State state = State::kStopped;
  uint32_t accepts = 0;
  uint32_t check_point = 0;
  uint32_t wait_hint = 0;
  uint32_t exit_code = 0;
  friend bool operator==(const Status&, const Status&) = default;
};

struct ChangeRequest {
  uint32_t cmd = 0;
  uint32_t event_type = 0;
  uint32_t event_data = 0;
  Status current_status;
  uint64_t context = 0;
};

using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  virtual void Sleep(std::chrono::milliseconds d) = 0;
  // Waits on `cv` (with `lock` held) until `ready()` or the deadline; returns ready().
  virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         TimePoint deadline, const std::function<bool()>& ready) = 0;
};

class RealClock final : public Clock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void Sleep(std::chrono::milliseconds d) override;
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 TimePoint deadline, const std::function<bool()>& ready) override {
    return cv.wait_until(lock, deadline, ready);
  }
};

// Simulated time for tests: waiting on nothing jumps to the deadline at once, and every jump
// calls the advance hook (which may queue requests).
class FakeClock final : public Clock {
 public:
  std::function<void(TimePoint)> on_advance;

  TimePoint Now() override { return now_; }
  void Sleep(std::chrono::milliseconds d) override { Advance(now_ + d); }
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable&, TimePoint deadline,
                 const std::function<bool()>& ready) override {
    if (ready()) return true;
    lock.unlock();
    Advance(deadline);
    lock.lock();
    return ready();
  }

 private:
  void Advance(TimePoint to) {
    if (to > now_) now_ = to;
    if (on_advance) on_advance(now_);
  }
  TimePoint now_{};
};

// An unbounded-by-design but tiny queue of control requests (the manager sends a handful).
class RequestChannel {
 public:
  void Send(const ChangeRequest& r) {
    {
      std::lock_guard lock(mu_);
      items_.push_back(r);
    }
    cv_.notify_one();
  }
  // The next request, or none when the deadline passed first.
  std::optional<ChangeRequest> ReceiveUntil(Clock& clock, TimePoint deadline) {
    std::unique_lock lock(mu_);
    if (!clock.WaitUntil(lock, cv_, deadline, [&] { return !items_.empty(); })) return std::nullopt;
    ChangeRequest r = items_.front();
    items_.pop_front();
    return r;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<ChangeRequest> items_;
};

// Where the service reports its status.
class StatusSink {
 public:
  virtual ~StatusSink() = default;
  virtual void Report(const Status& status) = 0;
};

}  // namespace platform
