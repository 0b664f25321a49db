#pragma once
// The fields of Cfg in record order, each with its dotted name ("Server.Cors.AllowedOrigin") and
// a pointer into one Cfg. The configuration file's key of a field is its name in lower case.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "service/config/cfg.h"

namespace verolin::config {

using FieldTarget = std::variant<std::string*, int32_t*, int64_t*, bool*>;

struct Field {
  std::string_view name;  // dotted field names, as the record writes them
  FieldTarget target;
};

// Every leaf field of `cfg`, in record order. The pointers stay valid while `cfg` lives.
std::vector<Field> Fields(Cfg& cfg);

// The lower-cased dotted name: the configuration file's key.
std::string KeyOf(std::string_view name);

}  // namespace verolin::config
