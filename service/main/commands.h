#pragma once
// The service program's commands on its own service: install, remove, start, stop.

#include <string>

#include "common/error.h"
#include "platform/service_manager/service_manager.h"

namespace verolin::service {

inline constexpr const char* kServiceName = "Verolin";
inline constexpr const char* kDisplayName = "ECR driver (Verolin)";
inline constexpr const char* kDescription = "Драйвер для ККМ всех моделей Verolin.";
inline constexpr uint32_t kEventId = 890;

// The running program's file: the operating system's record of it first, else `argv0`
// made absolute (with ".exe" tried when it has no extension).
Result<std::string> exePath(const std::string& argv0);

// Everything the commands act on.
struct CommandContext {
  platform::ServicePlatform& platform;
  platform::Clock& clock;
  std::string argv0;
};

Error installService(CommandContext& ctx, const std::string& name, const std::string& display);
Error removeService(CommandContext& ctx, const std::string& name);
Error startService(CommandContext& ctx, const std::string& name);
// Sends `control` and waits up to 10 s, polling every 300 ms, for the wanted state.
Error controlService(CommandContext& ctx, const std::string& name, platform::Control control,
                     platform::State wanted);

}  // namespace verolin::service
