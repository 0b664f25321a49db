#pragma once
// JSON text in the service's wire style: keys in the order the value holds them, "<", ">" and "&"
// escaped as \u003c \u003e \u0026 (unless turned off), U+2028 and U+2029 always escaped, invalid
// UTF-8 written as \ufffd, doubles in their shortest round-trip form ("5", "0.1", "1e+21", "1e-7").

#include <string>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace verolin::json {

struct WriteOptions {
  bool escape_html = true;
};

// Writes `value` as one line of JSON without a trailing line feed.
// Fails (writing nothing) on NaN or infinite doubles and on binary values.
Result<std::string> Marshal(const nlohmann::ordered_json& value, WriteOptions options = {});

// As Marshal, followed by one line feed: the form of a reply body.
Result<std::string> EncodeLine(const nlohmann::ordered_json& value, WriteOptions options = {});

// The JSON number text of a finite double in the wire style. REQUIRES: std::isfinite(d).
std::string FormatNumber(double d);

// Appends `s` as a quoted JSON string in the wire style.
void AppendQuoted(std::string& out, std::string_view s, WriteOptions options = {});

}  // namespace verolin::json
