#pragma once
// Descriptor counts and limits, for tests that run a process short of descriptors or count what
// a connection costs.

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>

namespace verolin::testing {

// The number of entries in `folder` ("/proc/self/fd", "/proc/<pid>/task"); 0 when it cannot be
// read.
inline size_t CountEntries(const std::filesystem::path& folder) {
  std::error_code ec;
  size_t n = 0;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// The lowest descriptor number not in use: with the soft limit set to it, the next open fails.
inline int LowestFreeDescriptor() {
  int fd = 0;
  while (fcntl(fd, F_GETFD) != -1) ++fd;
  return fd;
}

// Sets this process's soft RLIMIT_NOFILE (at most the hard limit) for the scope; children
// spawned meanwhile inherit it.
class OpenFilesSoftLimit {
 public:
  explicit OpenFilesSoftLimit(rlim_t soft) {
    ok_ = getrlimit(RLIMIT_NOFILE, &old_) == 0;
    rlimit set = old_;
    set.rlim_cur = std::min(soft, old_.rlim_max);
    ok_ = ok_ && setrlimit(RLIMIT_NOFILE, &set) == 0;
  }
  ~OpenFilesSoftLimit() {
    if (ok_) setrlimit(RLIMIT_NOFILE, &old_);
  }
  OpenFilesSoftLimit(const OpenFilesSoftLimit&) = delete;
  OpenFilesSoftLimit& operator=(const OpenFilesSoftLimit&) = delete;

  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  bool ok_ = false;
};

}  // namespace verolin::testing
