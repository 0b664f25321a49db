#include "addins/driver/log_file.h"

#include <fcntl.h>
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

}  // namespace

std::string LocalAppDataFolder() {
  if (std::string folder = Env("LOCALAPPDATA"); !folder.empty()) return folder;
  if (std::string folder = Env("XDG_DATA_HOME"); !folder.empty()) return folder;
  if (std::string home = Env("HOME"); !home.empty()) return home + "/.local/share";
  return {};
}

std::string LogTimestamp() { return LocalTime("%d.%m.%Y %H:%M:%S"); }

void AppendLogLine(const std::string& path, RotationSuffix rotation, std::string_view line) {
  struct stat st{};
  if (stat(path.c_str(), &st) == 0 && st.st_size > kMaxSizeLogFile) {
    // A failed rename leaves the live file in place; the line is appended to it.
    (void)std::rename(path.c_str(), RotatedName(path, rotation).c_str());
  }
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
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
