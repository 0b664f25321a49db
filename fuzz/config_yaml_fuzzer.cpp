// The configuration file's YAML. Whatever the file holds, laying it over the defaults must give
// a configuration that saves as YAML and reads back to the same configuration.

#include <optional>
#include <string>

#include "fuzz/fuzz_check.h"
#include "service/config/cfg.h"
#include "service/config/environment.h"
#include "service/config/overlay.h"
#include "service/config/yaml_file.h"

namespace {

namespace config = verolin::config;
using verolin::fuzz::Require;

const config::Environment& NoVariables() {
  static const config::Environment env{[](const std::string&) { return std::optional<std::string>(); }, false};
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  verolin::Result<config::Leaves> leaves = config::ParseYamlLeaves(verolin::fuzz::AsText(data, size));
  if (!leaves.ok()) return 0;

  config::Cfg cfg;
  config::Overlay(cfg, *leaves, "PRODUCTION", NoVariables());
  const std::string saved = config::EncodeYaml(cfg);

  verolin::Result<config::Leaves> reread = config::ParseYamlLeaves(saved);
  Require(reread.ok(), "the saved configuration does not parse");
  config::Cfg again;
  config::Overlay(again, *reread, "PRODUCTION", NoVariables());
  Require(config::EncodeYaml(again) == saved, "the saved configuration reads back as another one");
  return 0;
}
