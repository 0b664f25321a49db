/*
 * Decides whether a parsed request head can be served as framed. Each refusal is a HeadCheck with
 * a status, a plain-text reply and close set. CheckHead applies the Host rules first, then the
 * Transfer-Encoding rules: Codings turns each field's comma list into one Coding per element, with
 * its name lower-cased, or left "" when it is not a token, and a flag for trailing parameters.
 * Every coding must pass IsKnownCoding, and chunked must come last, appear once, carry no
 * parameters and agree with the parser's own framing.
 */
#include "service/server/head_check.h"

#include <algorithm>

#include "common/ascii.h"

namespace verolin::server {
namespace {

bool IsTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view TrimBlanks(std::string_view s) {
  size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  // find_last_not_of cannot miss once begin found a non-blank; for "  gzip " begin is 2 and the
  // last non-blank is 5, giving "gzip".
  return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

struct Coding {
  std::string name;  // lower case; "" when it is not a token
  bool parameters = false;
};

// The codings of the fields in order; empty list elements are skipped, as the list rule allows.
std::vector<Coding> Codings(const std::vector<std::string_view>& fields) {
  std::vector<Coding> codings;
  for (std::string_view field : fields) {
    while (!field.empty()) {
      size_t comma = field.find(',');
      std::string_view element = TrimBlanks(field.substr(0, comma));
      // After the last element `field` becomes empty and the loop ends; "gzip, ,chunked" yields
      // two codings, the blank element skipped.
      field = comma == std::string_view::npos ? std::string_view() : field.substr(comma + 1);
      if (element.empty()) continue;
      size_t semicolon = element.find(';');
      std::string_view name = TrimBlanks(element.substr(0, semicolon));
      Coding coding;
      coding.parameters = semicolon != std::string_view::npos;
      // A name that is not a token stays "", which IsKnownCoding rejects, so such a head gets 501.
      if (!name.empty() && std::all_of(name.begin(), name.end(), IsTokenChar)) coding.name = ToLowerAscii(name);
      codings.push_back(std::move(coding));
    }
  }
  return codings;
}

// The registered transfer codings (and their old aliases).
bool IsKnownCoding(const std::string& name) {
  for (const char* known : {"chunked", "gzip", "x-gzip", "deflate", "compress", "x-compress"}) {
    if (name == known) return true;
  }
  return false;
}

HeadCheck Refuse(int status, std::string reply) { return HeadCheck{status, std::move(reply), true}; }

}  // namespace

HeadCheck CheckHead(unsigned version, size_t hosts, const std::vector<std::string_view>& transfer_encodings,
                    bool chunked) {
  if (version >= 11 && hosts == 0) return Refuse(400, "400 Bad Request: missing required Host header");
  if (hosts > 1) return Refuse(400, "400 Bad Request: too many Host headers");
  if (transfer_encodings.empty()) return {};

  std::vector<Coding> codings = Codings(transfer_encodings);
  for (const Coding& c : codings) {
    if (!IsKnownCoding(c.name)) return Refuse(501, "501 Not Implemented: unsupported transfer coding");
  }
  // Without chunked last the body's end cannot be found.
  if (codings.empty() || codings.back().name != "chunked") {
    return Refuse(400, "400 Bad Request: chunked is not the final transfer coding");
  }
  size_t chunked_codings = std::count_if(codings.begin(), codings.end(), [](const Coding& c) { return c.name == "chunked"; });
  // "chunked, chunked" and "chunked;x=1" both end here with 400, as does a head the parser is not
  // reading as chunked.
  if (chunked_codings > 1 || codings.back().parameters || !chunked) {
    return Refuse(400, "400 Bad Request: invalid Transfer-Encoding");
  }
  // A coding under chunked (gzip, chunked) would reach the handler still encoded.
  if (codings.size() > 1) return Refuse(501, "501 Not Implemented: unsupported transfer coding");
  HeadCheck serve;
  // Only reached with a Transfer-Encoding present, so an HTTP/1.0 head using one is served once
  // and closed.
  serve.close = version < 11;
  return serve;
}

}  // namespace verolin::server
