/*
 * Turns a raw request target into a decoded path, its non-empty path segments and a multimap of
 * query pairs, and offers header lookup without regard to case and a strict decimal reader.
 * ParseTarget splits at the first '?' and hands every piece to PercentDecode: the path is decoded
 * with '+' kept as is, while query keys and values are decoded with '+' read as a space.
 */
#include "testing/fake_cloud/target.h"

#include <strings.h>

#include <charconv>

namespace verolin::fake_cloud {
namespace {

// Gives the value of one hex digit in either case, or -1 so the caller can tell that the escape is
// not valid.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // An escape needs two more characters after '%', and both must be hex digits. A trailing "%4"
    // or a "%zz" falls through and is copied unchanged. "%41" gives 4*16+1 = 65, which is 'A'.
    if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

Target ParseTarget(std::string_view target) {
  Target t;
  size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  t.path = PercentDecode(path, false);
  size_t start = 0;
  // Segments are cut from the undecoded path, so an encoded "%2F" stays inside one segment.
  // "/a//b/" gives the segments "a" and "b".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!seg.empty()) t.segments.push_back(PercentDecode(seg, false));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (q == std::string_view::npos) return t;
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    std::string key = PercentDecode(pair.substr(0, eq), true);
    std::string value = eq == std::string_view::npos ? "" : PercentDecode(pair.substr(eq + 1), true);
    // A pair with an empty key, as from "&&" or "=x", is dropped. A key with no '=' gets an empty
    // value, and every repeat of a key is kept.
    if (!key.empty()) t.query.emplace(std::move(key), std::move(value));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return t;
}

std::vector<std::string> ValuesOf(const HeaderList& headers, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) out.push_back(v);
  }
  return out;
}

// Rejects empty text and a leading zero such as "07", while "0" alone passes. from_chars fails on
// overflow, and the whole text must be consumed.
bool ParseDecimal(const std::string& text, int* out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size() && *out >= 0;
}

}  // namespace verolin::fake_cloud
