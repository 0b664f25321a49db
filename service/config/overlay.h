#pragma once
// Laying the file's values, or the variables that override them, over a Cfg.

#include <string_view>

#include "service/config/cfg.h"
#include "service/config/environment.h"
#include "service/config/yaml_file.h"

namespace verolin::config {

// For every key of `leaves`, takes the variable <prefix>_<KEY with "." as "_"> when it is set
// and not empty, else the file's value, and stores it in the field of that key. Keys without a
// field, values without text and values that do not convert to the field's type change nothing.
void Overlay(Cfg& cfg, const Leaves& leaves, std::string_view prefix, const Environment& env);

}  // namespace verolin::config
