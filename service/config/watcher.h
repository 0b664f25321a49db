#pragma once
// Watches one file through its folder (inotify) on a thread of its own.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "common/error.h"

namespace verolin::config {

class FileWatcher {
 public:
  // Called on the watcher's thread with the kinds of change, such as "WRITE" or "CREATE"
  // (several joined by "|").
  using OnChange = std::function<void(std::string_view kinds)>;

  // Starts watching `path`: `on_change` runs when the file is written (on closing) or created,
  // renamed or moved onto. Removing the file ends the watching, after one last call with
  // "REMOVE". Fails when the folder cannot be watched.
  static Result<std::unique_ptr<FileWatcher>> Start(std::string path, OnChange on_change);

  // Stop().
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Ends the watching and waits for the thread. REQUIRES: not called from `on_change`.
  void Stop();

 private:
  FileWatcher(std::string name, OnChange on_change, int inotify_fd, int stop_fd);
  void Run();

  const std::string name_;  // the file's name within the watched folder
  const OnChange on_change_;
  int inotify_fd_;
  int stop_fd_;
  std::thread thread_;
};

}  // namespace verolin::config
