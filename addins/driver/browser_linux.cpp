// The browser starts detached (init adopts it); a failed start is the launcher's failure.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "addins/driver/browser.h"
#include "platform/detached/detached_spawn.h"

namespace driver {
namespace {

// The first executable "xdg-open" in PATH; empty when there is none.
std::string FindInPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (!dir.empty()) {
      std::string candidate = dir + "/" + std::string(program);
      struct stat st{};
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

class XdgOpenLauncher : public BrowserLauncher {
 public:
  bool Open(const std::string& url) override {
    std::string program = FindInPath("xdg-open");
    if (program.empty() || url.find('\0') != std::string::npos) return false;
    // Everything the children use is built before forking: they may not allocate.
    std::string arg0 = program, arg1 = url;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    return platform::SpawnDetached(program.c_str(), argv) == 0;
  }
};

}  // namespace

BrowserLauncher* DefaultBrowserLauncher() {
  // A static object, not a heap one: the library may be unloaded and loaded again.
  static XdgOpenLauncher launcher;
  return &launcher;
}

}  // namespace driver
