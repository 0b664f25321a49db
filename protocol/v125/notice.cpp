// The notice some cloud errors carry: plain JSON read leniently into a TicketAd. Nothing here
// fails; what could be read before a stop is kept, the rest is left unset.

#include <nlohmann/json.hpp>
#include <string>

#include "common/case_fold.h"
#include "protocol/v125/common.pb.h"
#include "protocol/v125/protocol.h"

namespace verolin::protocol {
namespace {

using Json = nlohmann::ordered_json;

// The notice type from a value name or a number the enumeration names; nothing otherwise.
std::optional<kkm::proto::TicketAdTypeEnum> NoticeType(const Json& value) {
  kkm::proto::TicketAdTypeEnum type;
  if (value.is_string()) {
    if (kkm::proto::TicketAdTypeEnum_Parse(value.get<std::string>(), &type)) return type;
  } else if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number <= INT32_MAX && kkm::proto::TicketAdTypeEnum_IsValid(static_cast<int>(number))) {
      return static_cast<kkm::proto::TicketAdTypeEnum>(number);
    }
  }
  return std::nullopt;
}

// Reads the members of "info"; false when an unreadable type stops the whole reading.
bool ReadInfo(const Json& object, kkm::proto::TicketAdInfo* info) {
  for (const auto& [name, value] : object.items()) {
    if (EqualFold(name, "type")) {
      if (value.is_null()) {
        info->clear_type();
        continue;
      }
      const std::optional<kkm::proto::TicketAdTypeEnum> type = NoticeType(value);
      if (!type) return false;
      info->set_type(*type);
    } else if (EqualFold(name, "version")) {
      if (value.is_null()) {
        info->clear_version();
      } else if (value.is_number_unsigned()) {
        info->set_version(value.get<uint64_t>());
      }
    }
  }
  return true;
}

}  // namespace

void ReadNotice(std::string_view json, kkm::proto::TicketAd* notice) {
  notice->Clear();
  const Json parsed = Json::parse(json.begin(), json.end(), nullptr, false);
  if (!parsed.is_object()) return;
  for (const auto& [name, value] : parsed.items()) {
    if (EqualFold(name, "text")) {
      if (value.is_null()) {
        notice->clear_text();
      } else if (value.is_string()) {
        notice->set_text(value.get<std::string>());
      }
    } else if (EqualFold(name, "info")) {
      if (value.is_null()) {
        notice->clear_info();
      } else if (value.is_object() && !ReadInfo(value, notice->mutable_info())) {
        return;
      }
    }
  }
}

std::string NoticeText(std::string_view json) {
  kkm::proto::TicketAd notice;
  ReadNotice(json, &notice);
  return notice.text();
}

}  // namespace verolin::protocol
