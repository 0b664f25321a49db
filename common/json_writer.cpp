/*
 * Writes an nlohmann::ordered_json value as compact JSON, with no spaces and with object members
 * in their stored order. Write walks the value recursively and appends to one output string.
 * Numbers go through FormatNumber, which prints the shortest digits that read back as the same
 * double, and strings through AppendQuoted, which escapes them and replaces invalid UTF-8 bytes.
 * NaN, infinities and binary values stop the walk with an error, and Marshal and EncodeLine then
 * return that error instead of the partial text.
 */
#include "common/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/utf8.h"

namespace verolin::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendEscape(std::string& out, unsigned cp) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

// Shortest round-trip digits and decimal exponent: value = 0.d1d2d3... x 10^point.
struct Digits {
  std::string digits;
  int point;
};

Digits ShortestDigits(double abs) {
  char buf[64];
  // to_chars with a format but no precision yields the shortest text that reads back as the same
  // double. 1234.5 prints as 1.2345e+03, giving digits 12345 and point 3 + 1 = 4.
  auto res = std::to_chars(buf, buf + sizeof buf, abs, std::chars_format::scientific);
  std::string_view text(buf, res.ptr - buf);  // d.ddde±XX
  size_t e = text.find('e');
  Digits d;
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  d.point = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// An error returns at once, leaving whatever was already appended in out.
Error Write(std::string& out, const nlohmann::ordered_json& v, const WriteOptions& options) {
  using Type = nlohmann::ordered_json::value_t;
  switch (v.type()) {
    case Type::null:
    case Type::discarded:
      out += "null";
      return {};
    case Type::boolean:
      out += v.get<bool>() ? "true" : "false";
      return {};
    case Type::number_integer:
      // Integers print exactly and never go through double formatting.
      out += std::to_string(v.get<int64_t>());
      return {};
    case Type::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      return {};
    case Type::number_float: {
      double d = v.get<double>();
      if (std::isnan(d)) return Error::New("json: unsupported value: NaN");
      if (std::isinf(d)) return Error::New(d > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
      out += FormatNumber(d);
      return {};
    }
    case Type::string:
      AppendQuoted(out, v.get_ref<const std::string&>(), options);
      return {};
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        if (Error err = Write(out, item, options)) return err;
      }
      out += ']';
      return {};
    }
    case Type::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ',';
        first = false;
        AppendQuoted(out, key, options);
        out += ':';
        if (Error err = Write(out, item, options)) return err;
      }
      out += '}';
      return {};
    }
    case Type::binary:
      break;
  }
  return Error::New("json: unsupported type: binary");
}

}  // namespace

std::string FormatNumber(double d) {
  // Negative zero keeps its sign.
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  double abs = std::fabs(d);
  Digits dg = ShortestDigits(abs);
  std::string out = d < 0 ? "-" : "";
  // Outside [1e-6, 1e21) the exponent form is used: 1.5e-7 has digits 15 and point -6, so exp is
  // -7 and the text is 1.5e-7.
  if (abs < 1e-6 || abs >= 1e21) {
    out += dg.digits[0];
    if (dg.digits.size() > 1) {
      out += '.';
      out += dg.digits.substr(1);
    }
    int exp = dg.point - 1;
    out += exp < 0 ? "e-" : "e+";
    int mag = exp < 0 ? -exp : exp;
    // Two exponent digits at least, except that e-0X is written as e-X.
    if (mag < 10 && exp >= 0) out += '0';
    out += std::to_string(mag);
    return out;
  }
  int n = static_cast<int>(dg.digits.size());
  // 0.00012 has digits 12 and point -3, giving 0., three zeros, then 12. 1500 has digits 15 and
  // point 4, so two zeros are added. 12.5 splits its digits 125 after the second digit.
  if (dg.point <= 0) {
    out += "0.";
    out.append(-dg.point, '0');
    out += dg.digits;
  } else if (dg.point >= n) {
    out += dg.digits;
    out.append(dg.point - n, '0');
  } else {
    out += dg.digits.substr(0, dg.point);
    out += '.';
    out += dg.digits.substr(dg.point);
  }
  return out;
}

void AppendQuoted(std::string& out, std::string_view s, WriteOptions options) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&':
          if (options.escape_html) {
            AppendEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
          break;
        default:
          if (c < 0x20) {
            AppendEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // Non-ASCII text is decoded only to check it, and valid sequences are copied byte for byte.
    size_t start = i;
    char32_t cp = DecodeUtf8(s, i);
    if (cp == kReplacementChar && i - start == 1) {
      out += "\\ufffd";  // a byte that starts no valid sequence
    } else if (cp == 0x2028 || cp == 0x2029) {
      AppendEscape(out, cp);  // they end lines in script parsers
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
}

Result<std::string> Marshal(const nlohmann::ordered_json& value, WriteOptions options) {
  std::string out;
  if (Error err = Write(out, value, options)) return err;
  return out;
}

Result<std::string> EncodeLine(const nlohmann::ordered_json& value, WriteOptions options) {
  auto text = Marshal(value, options);
  // A failed Marshal is passed on as it is, with no newline.
  if (!text.ok()) return text;
  text.value() += '\n';
  return text;
}

}  // namespace verolin::json
