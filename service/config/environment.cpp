/*
 * Builds the start-up's view of the outside world from the process environment and the build kind,
 * then derives the data and configuration folders from it. In a development build the folders are
 * fixed relative paths; otherwise they rest on ALLUSERSPROFILE.
 */
#include "service/config/environment.h"

#include <cstdlib>
#include <filesystem>

#include "service/config/build_info.h"

namespace verolin::config {

Environment Environment::Process() {
  Environment env;
  env.lookup = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  env.development = IsDevelopmentBuild();
  return env;
}

std::optional<std::string> Environment::NonEmpty(const std::string& name) const {
  // An Environment without a lookup behaves as if no variable were set.
  std::optional<std::string> value = lookup ? lookup(name) : std::nullopt;
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::string EnvironmentName(const Environment& env) {
  return env.development ? "development" : "production";
}

std::string JoinPath(std::string_view a, std::string_view b) {
  std::string joined = a.empty() ? std::string(b) : std::string(a) + "/" + std::string(b);
  // Normalising keeps a trailing separator ("a/b/" stays "a/b/"), so the loop after it strips that
  // separator, but a lone "/" is kept.
  std::string clean = std::filesystem::path(joined).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean.empty() ? "." : clean;
}

std::string DataFolder(const Environment& env) {
  if (env.development) return "./ecrTolvenaDriver";
  // An unset variable leaves the root empty, so the result is the relative "ecrTolvenaDriver".
  std::string root = env.lookup ? env.lookup("ALLUSERSPROFILE").value_or("") : "";
  for (char& c : root) {
    if (c == '\\') c = '/';
  }
  return JoinPath(root, "ecrTolvenaDriver");
}

std::string ConfigFolder(const Environment& env) {
  if (env.development) return "./conf";
  return JoinPath(DataFolder(env), "conf");
}

}  // namespace verolin::config
