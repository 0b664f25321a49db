#pragma once
// The one logging facade of the service and of printing. NewLoggerWithConfig installs the
// process-wide logger; Debug/Info/Warn/Error format printf-style (see common/gofmt.h) and write one
// whole line if the level lets it through. Before NewLoggerWithConfig they write nothing. Safe
// across threads: a line is in the kernel's hands when its call returns, and writers on many
// threads wait for each other only while the file rotates (and for the console, when it is on).

#include <source_location>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/gofmt.h"

namespace verolin::logging {

// Every line is valid UTF-8: a byte of the message that begins no valid sequence is written as
// "\xff" (EscapeInvalidUtf8). A line longer than this (time, level, caller and message) is cut
// at a character boundary and followed by its whole length, " (9437332 bytes)", so that no input
// can make a line large.
inline constexpr size_t kLineLimit = 64 * 1024;

enum class Level : int { kDebug = -1, kInfo = 0, kWarn = 1, kError = 2, kFatal = 5 };

// The rotating file writer's settings, then the level name and the console switch.
struct LogConfig {
  std::string filename = "log";
  int max_size_mb = 50;
  int max_age_days = 30;
  int max_backups = 9;
  bool local_time = true;
  bool compress = true;
  std::string level = "debug";
  bool console = true;
};

LogConfig NewConfig();
// Builds the logger and installs it process-wide, replacing the one before. Always succeeds.
verolin::Error NewLoggerWithConfig(const LogConfig& config);
// Level for a configured name: "debug" "info" "warn" "error" "fatal"; anything else is info.
Level ParseLevel(std::string_view name);

bool Enabled(Level level);
void Write(Level level, const std::source_location& where, std::string_view message);
// Flushes and closes the outputs (at service stop).
void Shutdown();

// A format text that remembers where it was written, for the caller column.
struct Format {
  std::string_view text;
  std::source_location where;
  template <typename S>
    requires std::convertible_to<const S&, std::string_view>
  Format(const S& s, std::source_location w = std::source_location::current())  // NOLINT
      : text(s), where(w) {}
};

template <typename... Args>
void Debug(Format f, const Args&... args) {
  if (Enabled(Level::kDebug)) Write(Level::kDebug, f.where, Sprintf(f.text, args...));
}
template <typename... Args>
void Info(Format f, const Args&... args) {
  if (Enabled(Level::kInfo)) Write(Level::kInfo, f.where, Sprintf(f.text, args...));
}
template <typename... Args>
void Warn(Format f, const Args&... args) {
  if (Enabled(Level::kWarn)) Write(Level::kWarn, f.where, Sprintf(f.text, args...));
}
template <typename... Args>
void Error(Format f, const Args&... args) {
  if (Enabled(Level::kError)) Write(Level::kError, f.where, Sprintf(f.text, args...));
}

}  // namespace verolin::logging
