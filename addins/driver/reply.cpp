#include "addins/driver/reply.h"

#include <bit>
#include <charconv>
#include <cstddef>
#include <stdexcept>
#include <functional>
#include <utility>
#include <vector>

namespace driver {
namespace {

using Members = std::vector<std::pair<std::string, Json>>;

// The places of an object's members by key: open addressing over the places, the keys read from
// the members themselves. Small objects are searched in order.
class KeyIndex {
 public:
  // The place of `key` among `members`; members.size() when it is not one of them.
  size_t Find(const Members& members, const std::string& key) const {
    if (slots_.empty()) {
      for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == key) return i;
      }
      return members.size();
    }
    size_t mask = slots_.size() - 1;
    for (size_t s = Hash(key) & mask; slots_[s] != 0; s = (s + 1) & mask) {
      if (members[slots_[s] - 1].first == key) return slots_[s] - 1;
    }
    return members.size();
  }

  // Takes in the member just appended to `members`.
  void Add(const Members& members) {
    if (members.size() <= kSearchedInOrder) return;
    if (members.size() * 2 <= slots_.size()) {
      Insert(members, members.size() - 1);
      return;
    }
    slots_.assign(std::bit_ceil(members.size() * 4), 0);
    for (size_t place = 0; place < members.size(); ++place) Insert(members, place);
  }

 private:
  static constexpr size_t kSearchedInOrder = 8;

  static size_t Hash(const std::string& key) { return std::hash<std::string>()(key); }

  void Insert(const Members& members, size_t place) {
    size_t mask = slots_.size() - 1;
    size_t s = Hash(members[place].first) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = place + 1;
  }

  std::vector<size_t> slots_;  // place + 1, 0 for none
};

// Builds the reply from the parser's events in time linear in the reply. nlohmann's own builder
// finds each key of an ordered object by a linear search, and an ordered object copies its members
// whole (subtrees included) whenever it grows, since its keys are const. Here every open container
// collects its values in a vector that moves them, objects with a KeyIndex, and the container is
// made once, when it ends.
class ReplyBuilder {
 public:
  bool null() { return Put(Json()); }
  bool boolean(bool value) { return Put(value); }
  bool number_integer(Json::number_integer_t value) { return Put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return Put(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return Put(value); }
  bool string(std::string& value) { return Put(std::move(value)); }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none
  bool start_object(size_t) { return Open(true); }
  bool start_array(size_t) { return Open(false); }
  bool key(std::string& name) {
    open_.back().key = std::move(name);
    return true;
  }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = std::string("the service's reply is not JSON: ") + e.what();
    return false;
  }

  Json& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  struct Level {
    bool object;
    std::vector<Json> items;  // of an array
    Members members;          // of an object, in order
    KeyIndex index;           // of members
    std::string key;          // of the member that comes next
  };

  // Stores `value` where the parser stands; true.
  bool Put(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Level& level = open_.back();
    if (!level.object) {
      level.items.push_back(std::move(value));
      return true;
    }
    size_t place = level.index.Find(level.members, level.key);
    if (place < level.members.size()) {
      level.members[place].second = std::move(value);
    } else {
      level.members.emplace_back(std::move(level.key), std::move(value));
      level.index.Add(level.members);
    }
    return true;
  }

  bool Open(bool object) {
    if (open_.size() == kMaxReplyDepth) {
      error_ = "the service's reply nests deeper than " + std::to_string(kMaxReplyDepth) +
               " levels";
      return false;
    }
    open_.push_back({object, {}, {}, {}, {}});
    return true;
  }

  bool Close() {
    Level level = std::move(open_.back());
    open_.pop_back();
    if (!level.object) return Put(Json(std::move(level.items)));
    Json object = Json::object();
    Json::object_t::Container& members = object.get_ref<Json::object_t&>();
    members.reserve(level.members.size());
    for (auto& [name, value] : level.members) members.emplace_back(std::move(name), std::move(value));
    return Put(std::move(object));
  }

  Json root_;
  std::vector<Level> open_;
  std::string error_;
};

}  // namespace

Json ParseReply(std::string_view text) {
  ReplyBuilder builder;
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
    throw std::runtime_error(builder.error());
  }
  // The parser takes a NUL byte for the end of the text; JSON has none outside strings either.
  if (text.find('\0') != std::string_view::npos) {
    throw std::runtime_error("the service's reply is not JSON: a NUL byte after the value");
  }
  return std::move(builder.root());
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

namespace {

// Compact JSON as nlohmann's dump writes it, with a stack of its own: a reply's depth is bounded,
// but its text is outside data and never drives recursion.
std::string Compact(const Json& value) {
  struct Level {
    const Json* container;
    size_t next;
  };
  std::string out;
  std::vector<Level> open;
  auto write = [&](const Json& v) {
    if (v.is_object() || v.is_array()) {
      out += v.is_object() ? '{' : '[';
      open.push_back({&v, 0});
    } else {
      out += v.dump();
    }
  };
  write(value);
  while (!open.empty()) {
    Level& level = open.back();
    const Json& container = *level.container;
    if (level.next == container.size()) {
      out += container.is_object() ? '}' : ']';
      open.pop_back();
      continue;
    }
    if (level.next > 0) out += ',';
    size_t at = level.next++;
    if (container.is_object()) {
      const auto& member = *(container.get_ref<const Json::object_t&>().begin() +
                             static_cast<std::ptrdiff_t>(at));
      out += Json(member.first).dump();
      out += ':';
      write(member.second);
    } else {
      write(container[at]);
    }
  }
  return out;
}

}  // namespace

std::string Text(const Json& D, std::string_view path) {
  const Json& value = Member(D, path);
  if (value.is_null()) {
    throw std::runtime_error("member \"" + std::string(path) + "\" is null in the reply");
  }
  if (value.is_string()) return value.get<std::string>();
  return Compact(value);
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
