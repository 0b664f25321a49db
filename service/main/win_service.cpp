/*
 * Runs the service's control loop. It reports start pending, then running, and waits on the
 * request channel until the active ticker's next deadline. A timeout fires on_tick. Pause and
 * continue switch between the 2 s and 500 ms tickers, while stop and shutdown run on_stop before
 * the loop returns.
 */
#include "service/main/win_service.h"

#include "common/gofmt.h"
#include "service/main/commands.h"

namespace verolin::service {
namespace {

using namespace std::chrono_literals;
using platform::Control;
using platform::State;

constexpr uint32_t kAccepted =
    platform::kAcceptStop | platform::kAcceptShutdown | platform::kAcceptPauseContinue;

// A ticker firing every `period` from its start, skipping ticks it missed.
class Ticker {
 public:
  Ticker(platform::TimePoint start, std::chrono::milliseconds period)
      : next_(start + period), period_(period) {}
  platform::TimePoint next() const { return next_; }
  void Fired(platform::TimePoint now) {
    next_ += period_;
    // This avoids a burst after a long wait. With a 500 ms period, next at 500 and now at 1700,
    // next first becomes 1000 and is then reset to 2200, so the missed ticks never fire.
    if (next_ <= now) next_ = now + period_;
  }

 private:
  platform::TimePoint next_;
  std::chrono::milliseconds period_;
};

std::string RequestText(const platform::ChangeRequest& r) {
  const auto& s = r.current_status;
  return Sprintf("{%d %d %d {%d %d %d %d %d} %d}", r.cmd, r.event_type, r.event_data,
                 static_cast<uint32_t>(s.state), s.accepts, s.check_point, s.wait_hint,
                 s.exit_code, r.context);
}

}  // namespace

std::pair<bool, uint32_t> winservice::Execute(const std::vector<std::string>&,
                                              platform::RequestChannel& requests,
                                              platform::StatusSink& status) {
  status.Report({State::kStartPending, 0});
  Ticker fast(clock_.Now(), 500ms);
  Ticker slow(clock_.Now(), 2s);
  Ticker* tick = &fast;
  status.Report({State::kRunning, kAccepted});

  for (;;) {
    auto request = requests.ReceiveUntil(clock_, tick->next());
    if (!request) {
      tick->Fired(clock_.Now());
      on_tick_();
      continue;
    }
    switch (static_cast<Control>(request->cmd)) {
      case Control::kInterrogate:
        // Interrogate reports the status it was given twice, 100 ms apart.
        status.Report(request->current_status);
        clock_.Sleep(100ms);
        status.Report(request->current_status);
        break;
      case Control::kStop:
      case Control::kShutdown:
        log_.Write(platform::EventType::kInformation, kEventId, "Shutdown HTTP Server");
        status.Report({State::kStopPending, 0});
        // Stop pending is reported before on_stop runs, and the return comes only after it, so the
        // application ends while the manager is still waiting.
        if (on_stop_) on_stop_();
        return {false, 0};
      case Control::kPause:
        status.Report({State::kPaused, kAccepted});
        tick = &slow;
        break;
      case Control::kContinue:
        status.Report({State::kRunning, kAccepted});
        tick = &fast;
        break;
      default:
        log_.Write(platform::EventType::kError, kEventId,
                   "Unexpected control request #" + RequestText(*request));
    }
  }
}

}  // namespace verolin::service
