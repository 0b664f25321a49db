#pragma once
// Reading request targets and headers for the fake cloud.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_cloud/https_server.h"

namespace verolin::fake_cloud {

struct Target {
  std::string path;                   // percent-decoded
  std::vector<std::string> segments;  // of the path, without empty ones
  std::multimap<std::string, std::string> query;  // decoded keys and values
};

Target ParseTarget(std::string_view target);

// "%41+b" -> "A b". A malformed escape stays as it is.
std::string PercentDecode(std::string_view text, bool plus_is_space);

// Header values under a name, compared without regard to letter case.
std::vector<std::string> ValuesOf(const HeaderList& headers, std::string_view name);

// A plain decimal number without sign or leading zeros that fits an int.
bool ParseDecimal(const std::string& text, int* out);

}  // namespace verolin::fake_cloud
