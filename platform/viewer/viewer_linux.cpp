// Linux launcher: the program starts detached, so it never becomes the service's zombie, and a
// failed exec comes back to the caller.
#include <cerrno>

#include "common/fs.h"
#include "platform/detached/detached_spawn.h"
#include "platform/viewer/viewer.h"

namespace platform {
namespace {

class LinuxViewerLauncher : public ViewerLauncher {
 public:
  verolin::Error Start(const std::string& program, const std::vector<std::string>& args) override {
    auto fail = [&](int err) { return verolin::SysError("fork/exec", program, err); };
    if (program.find('\0') != std::string::npos) return fail(EINVAL);
    // argv is built before forking: the child may not allocate.
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program);
    for (const auto& a : args) {
      if (a.find('\0') != std::string::npos) return fail(EINVAL);
      owned.push_back(a);
    }
    std::vector<char*> argv;
    for (auto& s : owned) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (int err = SpawnDetached(program.c_str(), argv.data()); err != 0) return fail(err);
    return {};
  }
};

}  // namespace

ViewerLauncher* DefaultViewerLauncher() {
  static LinuxViewerLauncher* launcher = new LinuxViewerLauncher;
  return launcher;
}

}  // namespace platform
