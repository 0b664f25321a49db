#include "addins/driver/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace driver {
namespace {

std::string Trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : Trimmed(value);
}

std::string LocalTime(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[64];
  size_t n = std::strftime(text, sizeof text, format, &tm);
  return std::string(text, n);
}

std::string RotatedName(const std::string& path, RotationSuffix rotation) {
  if (rotation == RotationSuffix::kOld) return path + "_old";
  return path + "_" + LocalTime("%Y%m%d_%H%M%S");
}

// Whether a call's answer says that the file system does not offer it at all (some network and
// FUSE file systems, older kernels), so that it would fail the same way for ever.
bool NotOffered(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Whether `path` still names the file open as `fd`.
bool NamesOpenFile(const std::string& path, int fd) {
  struct stat opened{}, named{};
  return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The exclusive lock on the live file that makes one object or process its mover. Where the file
// system offers no locks, the mover goes on without one (false only when another holds it).
bool LockOrNone(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  return NotOffered(errno) || errno == ENOLCK;
}

// Renames the live file `from`, open as `fd`, never replacing a file rotated by the timestamp
// suffix; the "_old" file of an earlier rotation is replaced. Where the file system cannot rename
// without replacing, a plain rename follows once the new name is found free and `from` still
// names the open file.
bool Rename(const std::string& from, const std::string& to, RotationSuffix rotation, int fd) {
  if (rotation == RotationSuffix::kOld) return std::rename(from.c_str(), to.c_str()) == 0;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (!NotOffered(errno)) return false;
  struct stat taken{};
  return lstat(to.c_str(), &taken) != 0 && errno == ENOENT && NamesOpenFile(from, fd) &&
         std::rename(from.c_str(), to.c_str()) == 0;
}

// Moves the live file `path`, open as `fd` and found too large, aside; the descriptor to write
// the line to (-1 when none). Objects and processes sharing the file may all find it too large:
// the one that gets the lock on it moves it, after checking that `path` still names it; the
// others write to the file they opened, which is kept under its rotated name. So no rename ever
// replaces a file that another one has just moved aside. Without locks, the check just before
// the rename narrows that to a race of two movers within a few system calls.
int MoveAside(const std::string& path, int fd, RotationSuffix rotation) {
  if (!LockOrNone(fd) || !NamesOpenFile(path, fd)) return fd;
  // A failed rename leaves the live file in place; the line is appended to it.
  if (!Rename(path, RotatedName(path, rotation), rotation, fd)) return fd;
  close(fd);  // releases the lock
  return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

}  // namespace

std::string LocalAppDataFolder() {
  if (std::string folder = Env("LOCALAPPDATA"); !folder.empty()) return folder;
  if (std::string folder = Env("XDG_DATA_HOME"); !folder.empty()) return folder;
  if (std::string home = Env("HOME"); !home.empty()) return home + "/.local/share";
  return {};
}

std::string LogTimestamp() { return LocalTime("%d.%m.%Y %H:%M:%S"); }

void AppendLogLine(const std::string& path, RotationSuffix rotation, std::string_view line) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (struct stat st{}; fstat(fd, &st) == 0 && st.st_size > kMaxSizeLogFile) {
    fd = MoveAside(path, fd, rotation);
    if (fd < 0) return;
  }
  std::string text = LogTimestamp() + "| ";
  text.append(line);
  text += '\r';
  // One write per line, so lines of several objects sharing the file never interleave.
  ssize_t written;
  do {
    written = write(fd, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  close(fd);
}

}  // namespace driver
