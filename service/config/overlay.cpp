/*
 * Lays a parsed file's values over a Cfg field by field, letting a set, non-empty environment
 * variable win over the file. The field list becomes a map from lower-cased name to typed pointer.
 * Each file key is looked up there, and the chosen text is converted by a visitor matching the
 * pointer's type.
 */
#include "service/config/overlay.h"

#include <charconv>
#include <limits>
#include <optional>
#include <unordered_map>

#include "common/ascii.h"
#include "service/config/fields.h"

namespace verolin::config {
namespace {

std::string VariableName(std::string_view prefix, const std::string& key) {
  std::string name = std::string(prefix) + "_" + key;
  for (char& c : name) {
    // The prefix is upper-cased as well: prefix "production" and key "server.cors.allowedorigin"
    // give "PRODUCTION_SERVER_CORS_ALLOWEDORIGIN".
    c = c == '.' ? '_' : ToUpperAscii(c);
  }
  return name;
}

template <typename Int>
std::optional<Int> ParseInt(std::string_view text) {
  // from_chars refuses a leading "+", so one is dropped first: "+8080" gives 8080.
  if (text.starts_with('+')) text.remove_prefix(1);
  Int v{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // An out-of-range value, trailing text such as "80x" or an empty text gives nullopt, and the
  // field keeps its value.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

std::optional<bool> ParseBool(std::string_view t) {
  if (t == "1" || t == "t" || t == "T" || t == "true" || t == "True" || t == "TRUE") return true;
  if (t == "0" || t == "f" || t == "F" || t == "false" || t == "False" || t == "FALSE") {
    return false;
  }
  return std::nullopt;
}

// Stores `text` in the field when it converts to the field's type.
struct Assign {
  const std::string& text;
  void operator()(std::string* s) const { *s = text; }
  void operator()(int32_t* v) const {
    if (auto parsed = ParseInt<int32_t>(text)) *v = *parsed;
  }
  void operator()(int64_t* v) const {
    if (auto parsed = ParseInt<int64_t>(text)) *v = *parsed;
  }
  void operator()(bool* v) const {
    if (auto parsed = ParseBool(text)) *v = *parsed;
  }
};

}  // namespace

void Overlay(Cfg& cfg, const Leaves& leaves, std::string_view prefix, const Environment& env) {
  std::unordered_map<std::string, FieldTarget> by_key;
  for (const Field& f : Fields(cfg)) by_key.emplace(KeyOf(f.name), f.target);
  for (const auto& [key, file_value] : leaves) {
    auto field = by_key.find(key);
    if (field == by_key.end()) continue;
    std::optional<std::string> value = env.NonEmpty(VariableName(prefix, key));
    // Only keys present in the file are visited, so a variable for a key the file lacks has no
    // effect.
    if (!value) value = file_value;
    if (value) std::visit(Assign{*value}, field->second);
  }
}

}  // namespace verolin::config
