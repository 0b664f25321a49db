#pragma once
// Test helpers: messages built from the protobuf text form, and a few rich sample messages.

#include <google/protobuf/message.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace verolin::protocol {

// A new message of the full name ("kkm.proto.Money") filled from the text form; required fields
// may be left out. Fails the current test (and returns an empty message) on a bad text.
std::unique_ptr<google::protobuf::Message> FromText(std::string_view type, std::string_view text);

// Complete messages that between them set every kind of field the schema has.
std::vector<std::pair<std::string_view, std::string_view>> RichSamples();

}  // namespace verolin::protocol
