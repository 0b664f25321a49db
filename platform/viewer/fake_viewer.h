#pragma once
// A launcher for tests: records every start and returns a scripted result; runs nothing.

#include <string>
#include <utility>
#include <vector>

#include "platform/viewer/viewer.h"

namespace platform {

class FakeViewerLauncher : public ViewerLauncher {
 public:
  struct Launch {
    std::string program;
    std::vector<std::string> args;
  };

  // Records the call and returns the result set by FailWith (success by default).
  verolin::Error Start(const std::string& program, const std::vector<std::string>& args) override;

  // Makes every later Start return `error` (still recorded).
  void FailWith(verolin::Error error) { result_ = std::move(error); }
  const std::vector<Launch>& launches() const { return launches_; }

 private:
  std::vector<Launch> launches_;
  verolin::Error result_;
};

}  // namespace platform
