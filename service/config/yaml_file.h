#pragma once
// The configuration file's YAML form: reading its leaf keys and writing Cfg.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "service/config/cfg.h"

namespace verolin::config {

// Leaf keys of a YAML mapping, dotted and lower-cased ("server.port"), with their scalar text;
// a null or a list is held without a value. Fails with the parser's message when `text` is not
// YAML or its top is not a mapping.
using Leaves = std::map<std::string, std::optional<std::string>>;
Result<Leaves> ParseYamlLeaves(std::string_view text);

// `cfg` as YAML: lower-cased keys in record order, nested sections in block style indented by
// four spaces, texts quoted only where YAML would read them otherwise.
std::string EncodeYaml(const Cfg& cfg);

}  // namespace verolin::config
