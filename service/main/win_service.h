#pragma once
// The service's control loop: reports running, starts the application on the first tick and
// answers the service manager until stop or shutdown, which it carries out before it returns.

#include <functional>

#include "platform/service_manager/service_manager.h"

namespace verolin::service {

class winservice final : public platform::ServiceHandler {
 public:
  // `on_tick` runs on every tick (the application starts on the first one only); `on_stop` runs
  // once stop pending is reported, and the loop returns when it has: the service manager takes
  // the return for the end of the service.
  winservice(platform::Clock& clock, platform::EventLog& log, std::function<void()> on_tick,
             std::function<void()> on_stop = {})
      : clock_(clock), log_(log), on_tick_(std::move(on_tick)), on_stop_(std::move(on_stop)) {}

  std::pair<bool, uint32_t> Execute(const std::vector<std::string>& args,
                                    platform::RequestChannel& requests,
                                    platform::StatusSink& status) override;

 private:
  platform::Clock& clock_;
  platform::EventLog& log_;
  std::function<void()> on_tick_;
  std::function<void()> on_stop_;
};

}  // namespace verolin::service
