#include "logging/applog.h"

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "common/ascii.h"
#include "common/log_text.h"
#include "common/utf8.h"
#include "logging/rotating_file.h"

namespace verolin::logging {
namespace {

constexpr int64_t kMegabyte = 1024 * 1024;

struct Logger {
  Logger(RotationSettings rotation, bool to_console)
      : file(std::move(rotation)), console(to_console) {}
  RotatingFile file;
  bool console;
};

// Writers hold it shared while they use `logger`, a swap holds it exclusive; the file keeps its own
// lock, so writers do not wait for each other here.
std::shared_mutex logger_mu;
std::unique_ptr<Logger> logger;  // the installed logger, null before NewLoggerWithConfig
std::mutex console_mu;           // keeps console lines whole
std::atomic<bool> installed{false};
std::atomic<int> level{static_cast<int>(Level::kInfo)};

// "2023/10/02 18:37:05.123 +0600" in local time. Each thread makes the text of a second once:
// the conversion to local time takes a lock in libc that every logging thread would meet.
std::string TimeText() {
  struct timeval tv {};
  ::gettimeofday(&tv, nullptr);
  thread_local time_t second = -1;
  thread_local char date[32], zone[8];
  if (tv.tv_sec != second) {
    struct tm tm {};
    localtime_r(&tv.tv_sec, &tm);
    std::strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S", &tm);
    std::strftime(zone, sizeof zone, "%z", &tm);
    second = tv.tv_sec;
  }
  const int millis = static_cast<int>(tv.tv_usec / 1000);
  std::string text = date;
  text += {'.', static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
           static_cast<char>('0' + millis % 10), ' '};
  text += zone;
  return text;
}

std::string_view FileLevelName(Level l) {
  switch (l) {
    case Level::kDebug: return "debug";
    case Level::kInfo: return "info";
    case Level::kWarn: return "warn";
    case Level::kError: return "error";
    case Level::kFatal: return "fatal";
  }
  return "info";
}

// The upper-case name in its terminal colour.
std::string ConsoleLevelName(Level l) {
  std::string_view code = "31";
  if (l == Level::kDebug) code = "35";
  if (l == Level::kInfo) code = "34";
  if (l == Level::kWarn) code = "33";
  return Sprintf("\x1b[%sm%s\x1b[0m", code, ToUpperAscii(FileLevelName(l)));
}

// The source file's folder and name, then its line: "config/config.cpp:42".
std::string CallerText(const std::source_location& where) {
  std::string_view path = where.file_name();
  size_t last = path.rfind('/');
  if (last != std::string_view::npos && last > 0) {
    size_t before = path.rfind('/', last - 1);
    if (before != std::string_view::npos) path.remove_prefix(before + 1);
  }
  return Sprintf("%s:%d", path, where.line());
}

// One output's line: `lead` (time, level and caller, each followed by a tab), then the message,
// cut as kLineLimit says.
std::string Line(const std::string& lead, std::string_view message) {
  const size_t whole = lead.size() + message.size();
  std::string line = lead;
  if (whole <= kLineLimit) {
    line.append(message);
  } else {
    size_t room = kLineLimit > lead.size() ? kLineLimit - lead.size() : 0;
    line.append(message.substr(0, Utf8Prefix(message, room)));
    line += Sprintf(" (%d bytes)", whole);
  }
  line += '\n';
  return line;
}

}  // namespace

LogConfig NewConfig() { return LogConfig{}; }

Level ParseLevel(std::string_view name) {
  if (name == "debug") return Level::kDebug;
  if (name == "warn") return Level::kWarn;
  if (name == "error") return Level::kError;
  if (name == "fatal") return Level::kFatal;
  return Level::kInfo;
}

verolin::Error NewLoggerWithConfig(const LogConfig& config) {
  RotationSettings rotation{config.filename, int64_t{config.max_size_mb} * kMegabyte,
                            config.max_age_days, config.max_backups, config.local_time,
                            config.compress};
  auto fresh = std::make_unique<Logger>(std::move(rotation), config.console);
  std::unique_ptr<Logger> old;
  {
    std::lock_guard lock(logger_mu);
    old = std::move(logger);
    logger = std::move(fresh);
    level = static_cast<int>(ParseLevel(config.level));
    installed = true;
  }
  return {};  // `old` closes outside the lock
}

bool Enabled(Level l) { return installed && static_cast<int>(l) >= level; }

void Write(Level l, const std::source_location& where, std::string_view message) {
  // Bytes of no valid UTF-8 (a request path's %ff) are escaped, so that log readers can read the
  // file; a valid message is not copied for it.
  std::string escaped;
  if (!IsValidUtf8(message)) message = escaped = EscapeInvalidUtf8(message);
  std::string head = TimeText();
  std::string caller = "\t" + CallerText(where) + "\t";
  std::string file_line = Line(head + "\t" + std::string(FileLevelName(l)) + caller, message);
  std::shared_lock lock(logger_mu);
  if (!logger) return;
  (void)logger->file.Write(file_line);  // a lost line is not the caller's failure
  if (logger->console) {
    std::string console_line = Line(head + "\t" + ConsoleLevelName(l) + caller, message);
    std::lock_guard console_lock(console_mu);
    std::fwrite(console_line.data(), 1, console_line.size(), stdout);
    std::fflush(stdout);
  }
}

void Shutdown() {
  std::unique_ptr<Logger> old;
  {
    std::lock_guard lock(logger_mu);
    installed = false;
    old = std::move(logger);
  }
}

}  // namespace verolin::logging
