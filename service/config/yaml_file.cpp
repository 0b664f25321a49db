#include "service/config/yaml_file.h"

#include <yaml-cpp/yaml.h>

#include <cctype>
#include <regex>
#include <string_view>
#include <vector>

#include "common/gofmt.h"
#include "service/config/fields.h"

namespace verolin::config {
namespace {

// A configuration has a few dozen keys. Aliases of aliases can make a small file stand for an
// exponential number of them ("billion laughs"), so the walk stops after this many.
constexpr size_t kMaxKeys = 10000;
// An alias inside its own anchor makes the mapping contain itself: the walk stops at this depth.
constexpr int kMaxDepth = 64;

struct TooManyKeys {};
struct TooDeep {};

void Flatten(const YAML::Node& node, const std::string& prefix, Leaves& out, size_t& budget,
             int depth = 0) {
  if (depth > kMaxDepth) throw TooDeep{};
  for (const auto& item : node) {
    if (budget-- == 0) throw TooManyKeys{};
    std::string key = prefix + KeyOf(item.first.Scalar());
    const YAML::Node& value = item.second;
    if (value.IsMap()) {
      Flatten(value, key + ".", out, budget, depth + 1);
    } else if (value.IsScalar()) {
      out[key] = value.Scalar();
    } else {
      out[key] = std::nullopt;
    }
  }
}

// True when a plain scalar would read back as something other than this text.
bool NeedsQuotes(std::string_view s) {
  if (s.empty() || s.front() == ' ' || s.back() == ' ' || s.back() == ':') return true;
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`0123456789+~").find(s.front()) !=
      std::string_view::npos) {
    return true;  // indicators, and anything that may read as a number
  }
  if (s.front() == '.' && (s.size() == 1 || std::isdigit(static_cast<unsigned char>(s[1])) ||
                           s.starts_with(".inf") || s.starts_with(".Inf") ||
                           s.starts_with(".INF") || s.starts_with(".nan") ||
                           s.starts_with(".NaN") || s.starts_with(".NAN"))) {
    return true;
  }
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return true;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  static const std::regex special(
      "null|Null|NULL|true|True|TRUE|false|False|FALSE|yes|Yes|YES|no|No|NO|on|On|ON|off|Off|OFF|"
      "y|Y|n|N");
  return std::regex_match(std::string(s), special);
}

struct ScalarText {
  // Go's double-quoted form is valid YAML.
  std::string operator()(const std::string* s) const {
    return NeedsQuotes(*s) ? Sprintf("%q", *s) : *s;
  }
  std::string operator()(const int32_t* v) const { return std::to_string(*v); }
  std::string operator()(const int64_t* v) const { return std::to_string(*v); }
  std::string operator()(const bool* v) const { return *v ? "true" : "false"; }
};

std::vector<std::string> SplitKey(const std::string& key) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t dot; (dot = key.find('.', start)) != std::string::npos; start = dot + 1) {
    parts.push_back(key.substr(start, dot - start));
  }
  parts.push_back(key.substr(start));
  return parts;
}

}  // namespace

Result<Leaves> ParseYamlLeaves(std::string_view text) {
  try {
    YAML::Node root = YAML::Load(std::string(text));
    Leaves leaves;
    if (root.IsNull()) return leaves;
    if (!root.IsMap()) {
      return Error::New("While parsing config: the top of the file is not a mapping");
    }
    size_t budget = kMaxKeys;
    Flatten(root, "", leaves, budget);
    return leaves;
  } catch (const TooDeep&) {
    return Error::New(Sprintf(
        "While parsing config: nested more than %d levels (an alias inside its own anchor?)",
        kMaxDepth));
  } catch (const TooManyKeys&) {
    return Error::New(Sprintf("While parsing config: more than %d keys (aliases nested too deep?)", kMaxKeys));
  } catch (const YAML::Exception& e) {
    return Error::New(std::string("While parsing config: ") + e.what());
  }
}

std::string EncodeYaml(const Cfg& cfg) {
  Cfg copy = cfg;
  std::string out;
  std::vector<std::string> open;  // the sections of the previous field
  for (const Field& f : Fields(copy)) {
    std::vector<std::string> parts = SplitKey(KeyOf(f.name));
    size_t common = 0;
    while (common < open.size() && common + 1 < parts.size() && open[common] == parts[common]) {
      ++common;
    }
    for (size_t i = common; i + 1 < parts.size(); ++i) {
      out += std::string(i * 4, ' ') + parts[i] + ":\n";
    }
    out += std::string((parts.size() - 1) * 4, ' ') + parts.back() + ": " +
           std::visit(ScalarText{}, f.target) + "\n";
    open.assign(parts.begin(), parts.end() - 1);
  }
  return out;
}

}  // namespace verolin::config
