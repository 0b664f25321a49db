/*
 * Builds errors of the form "<op> <path>: <text>" from errno values, creates a folder chain by
 * recursing from a path up to a folder that exists, and splits paths at their last slash.
 */
#include "common/fs.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/errno_text.h"

namespace verolin {

Error SysError(std::string_view op, std::string_view path, int err) {
  return Error::New(std::string(op) + " " + std::string(path) + ": " + ErrnoText(err));
}

Error MakeFolders(const std::string& dir, unsigned mode) {
  struct stat st {};
  // Recursion stops at an empty name or at any path that stat finds: "a/b" recurses to "a", then
  // to ".", which exists.
  if (dir.empty() || ::stat(dir.c_str(), &st) == 0) return {};
  if (Error e = MakeFolders(DirName(dir), mode); e) return e;
  // EEXIST is accepted because the folder can appear between the stat and the mkdir.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return SysError("mkdir", dir, errno);
  return {};
}

std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace verolin
