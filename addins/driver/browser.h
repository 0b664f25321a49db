#pragma once
// Opening a web address in the user's default browser.

#include <string>
#include <vector>

namespace driver {

class BrowserLauncher {
 public:
  virtual ~BrowserLauncher() = default;
  // Starts the browser for `url` without waiting for it; false when it could not be started.
  virtual bool Open(const std::string& url) = 0;
};

// Runs "xdg-open URL", found through PATH, with an argument vector (no shell), detached so
// that it never becomes a zombie of the host process. Safe across threads; lives until the
// library unloads.
BrowserLauncher* DefaultBrowserLauncher();

// Records the addresses instead of opening them (tests).
class RecordingBrowserLauncher : public BrowserLauncher {
 public:
  bool Open(const std::string& url) override {
    urls.push_back(url);
    return true;
  }
  std::vector<std::string> urls;
};

}  // namespace driver
