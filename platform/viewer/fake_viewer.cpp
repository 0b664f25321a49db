/*
 * Records each launch with its program and arguments, in order, and returns the scripted result
 * without starting anything.
 */
#include "platform/viewer/fake_viewer.h"

namespace platform {

verolin::Error FakeViewerLauncher::Start(const std::string& program,
                                         const std::vector<std::string>& args) {
  launches_.push_back({program, args});
  return result_;
}

}  // namespace platform
