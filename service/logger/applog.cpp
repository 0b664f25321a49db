/*
 * Maps level names to levels, and unknown names fall back to info. Installing a logger only sets a
 * flag, and every level reports as disabled, so writes are dropped.
 */
#include "service/logger/applog.h"

#include <atomic>

namespace verolin::applog {
namespace {
std::atomic<bool> installed{false};
}

LogConfig NewConfig() { return LogConfig{}; }

// Matching is exact and case-sensitive, so "Debug", "WARN" or an empty name all give kInfo.
Level ParseLevel(std::string_view name) {
  if (name == "debug") return Level::kDebug;
  if (name == "warn") return Level::kWarn;
  if (name == "error") return Level::kError;
  if (name == "fatal") return Level::kFatal;
  return Level::kInfo;
}

verolin::Error NewLoggerWithConfig(const LogConfig&) {
  installed = true;
  return {};
}

bool Enabled(Level) { return false; }
void Write(Level, const std::source_location&, std::string_view) {}
void Shutdown() {}

}  // namespace verolin::applog
