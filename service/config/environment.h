#pragma once
// What the start-up reads from outside the program: environment variables and the build kind.
// Tests pass their own lookup in place of the process environment.

#include <functional>
#include <optional>
#include <string>

namespace verolin::config {

struct Environment {
  // The variable's value, nullopt when it is not set.
  std::function<std::optional<std::string>(const std::string& name)> lookup;
  bool development = false;  // a development build

  // The process environment and this build's kind.
  static Environment Process();

  // The variable's value when it is set and not empty.
  std::optional<std::string> NonEmpty(const std::string& name) const;
};

// "production", or "development" in a development build: names the file and, in capitals, the
// prefix of the variables.
std::string EnvironmentName(const Environment& env);

// The data folder (log file, PDF output): $ALLUSERSPROFILE with "\" turned into "/", joined with
// "ecrTolvenaDriver"; "./ecrTolvenaDriver" in a development build.
std::string DataFolder(const Environment& env);
// The configuration folder: the data folder joined with "conf"; "./conf" in a development build.
std::string ConfigFolder(const Environment& env);

// `a` and `b` joined by "/" and cleaned: no doubled or trailing separators, no "." parts,
// ".." resolved where it can be. An empty `a` gives `b` alone.
std::string JoinPath(std::string_view a, std::string_view b);

}  // namespace verolin::config
