#pragma once
// The driver's own log file: one line per event, opened and closed for every line, moved
// aside when it grows beyond kMaxSizeLogFile bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace driver {

// A file larger than this is moved aside before the next line (one of exactly this size is not).
inline constexpr int64_t kMaxSizeLogFile = 100000000;

// How a rotated file is named: the full file name followed by
enum class RotationSuffix {
  kOld,        // "_old" (an earlier rotated file is replaced)
  kTimestamp,  // "_" and the local time as YYYYMMDD_hhmmss (an existing one is never replaced)
};

// The user's local application-data folder: LOCALAPPDATA when set (blanks trimmed), else
// XDG_DATA_HOME, else $HOME/.local/share; empty when none of them is known.
std::string LocalAppDataFolder();

// The local time as the log writes it: "DD.MM.YYYY hh:mm:ss".
std::string LogTimestamp();

// Appends "<LogTimestamp()>| <line>" and a lone carriage return to the file at `path`,
// creating it with mode 0600. When the file is larger than kMaxSizeLogFile, it is first
// renamed with the suffix; when the rename fails, the line goes to the file as it is (the
// live log is never truncated). Objects and processes sharing the file rotate it once: a rename
// never replaces a file that another one has just moved aside. On a file system without locks
// or without renames that refuse to replace, the file still rotates, checked just before a plain
// rename (and never over an existing timestamped file). Failures are ignored: logging never stops
// a method.
void AppendLogLine(const std::string& path, RotationSuffix rotation, std::string_view line);

}  // namespace driver
