#pragma once
// The API document: a Swagger 2.0 template filled with the registered values when read.

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace verolin::web {

// Values of one registered document.
struct ApiDocInfo {
  std::string version;
  std::string host;
  std::string base_path;
  std::vector<std::string> schemes;
  std::string title;
  std::string description;
  std::string instance_name;
  // JSON text with the placeholders {{.Version}}, {{.Host}}, {{.BasePath}}, {{.Title}},
  // {{.Description}} (inside quotes: replaced by the escaped text) and {{.Schemes}} (a JSON list).
  std::string template_text;
};

// Registers info under its instance name, replacing an earlier one. Safe across threads.
void RegisterDoc(ApiDocInfo info);

// The document registered as instance, its template filled now; an error when none is.
// Safe across threads.
Result<std::string> ReadDoc(std::string_view instance);

// Removes every registered document (for tests).
void UnregisterAllDocs();

// The instance name of the service's document.
inline constexpr std::string_view kApiDocInstance = "swagger";

// The service's document values, with the embedded template.
ApiDocInfo ServiceApiDoc();

// Registers the service's document; called once during start-up, before any request.
void RegisterServiceApiDoc();

}  // namespace verolin::web
