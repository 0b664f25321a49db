/*
 * Replaces a file by writing a hidden temporary beside it, syncing it and renaming it over the
 * target. When a step fails after the temporary exists, the temporary is closed and removed before
 * the error is returned.
 */
#include "service/config/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/fs.h"

namespace verolin::config {

Error ReplaceFile(const std::string& path, std::string_view data, unsigned mode) {
  if (Error e = MakeFolders(DirName(path)); e) return e;
  // Keeping the temporary in the target's folder keeps the rename within one file system. mkstemp
  // fills in the six X's.
  std::string temp = DirName(path) + "/." + BaseName(path) + ".tmp-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return SysError("open", path, errno);
  auto fail = [&](std::string_view op, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return SysError(op, path, err);
  };
  if (::fchmod(fd, mode) != 0) return fail("chmod", errno);
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("write", errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
  // The data reaches the disk before the rename makes it visible under the real name.
  if (::fsync(fd) != 0) return fail("sync", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return SysError("close", path, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return SysError("rename", path, err);
  }
  return {};
}

}  // namespace verolin::config
