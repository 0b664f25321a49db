#include "addins/driver/reply.h"

#include <charconv>
#include <stdexcept>

namespace driver {

Json ParseReply(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    throw std::runtime_error(std::string("the service's reply is not JSON: ") + e.what());
  }
}

bool ParseResponse(const Json& D) {
  const Json& status = Member(D, "status");
  if (status.is_null()) return false;
  if (!status.is_boolean()) throw std::runtime_error("member \"status\" is not a Boolean");
  return status.get<bool>();
}

const Json& Member(const Json& D, std::string_view path) {
  const Json* node = &D;
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    std::string key(path.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (!node->is_object()) {
      throw std::runtime_error("member \"" + std::string(path) + "\" not found in the reply");
    }
    auto it = node->find(key);
    if (it == node->end()) {
      throw std::runtime_error("member \"" + std::string(path) + "\" not found in the reply");
    }
    node = &*it;
    if (dot == std::string_view::npos) return *node;
    start = dot + 1;
  }
}

bool IsNull(const Json& D, std::string_view path) { return Member(D, path).is_null(); }

std::string Text(const Json& D, std::string_view path) {
  const Json& value = Member(D, path);
  if (value.is_null()) {
    throw std::runtime_error("member \"" + std::string(path) + "\" is null in the reply");
  }
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::optional<int32_t> ParseWholeNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int32_t> WholeNumber(const Json& D, std::string_view path) {
  return ParseWholeNumber(Text(D, path));
}

int32_t Integer(const Json& D, std::string_view path) {
  std::optional<int32_t> value = WholeNumber(D, path);
  if (!value) {
    throw std::runtime_error("member \"" + std::string(path) + "\" is not a whole number");
  }
  return *value;
}

}  // namespace driver
