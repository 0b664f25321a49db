// The add-ins' reading of the service's replies: ParseReply either refuses a reply with its
// clear error or gives the tree the JSON library's own reader gives (key order, a key given twice
// included), and the text of a member is the library's compact form of it.

#include <stdexcept>
#include <string>

#include "addins/driver/reply.h"
#include "fuzz/fuzz_check.h"

namespace {

using verolin::fuzz::Require;

// What the add-in's methods read from a reply; each either works or fails with a clear error.
void ReadLikeTheMethods(const driver::Json& reply) {
  for (const char* path : {"status", "code", "message", "error", "data", "data.Ecr.SerialNumber",
                           "data.document", "data.url"}) {
    try {
      if (std::string_view(path) == "status") driver::ParseResponse(reply);
      if (!driver::IsNull(reply, path)) driver::Text(reply, path);
      driver::Integer(reply, path);
    } catch (const std::runtime_error&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(verolin::fuzz::AsText(data, size));
  try {
    ReadLikeTheMethods(driver::ParseReply(text));
  } catch (const std::runtime_error&) {
  }
  // The input as a member, against the library's reader (which nests without limit and ends the
  // text at a NUL byte).
  std::string member = R"({"v":)" + text + "}";
  driver::Json oracle = driver::Json::parse(member, nullptr, false);
  bool is_json = !oracle.is_discarded() && member.find('\0') == std::string::npos;
  try {
    driver::Json reply = driver::ParseReply(member);
    Require(is_json, "a reply the JSON library refuses was read");
    const driver::Json& v = oracle.at("v");
    if (!v.is_null()) {
      Require(driver::Text(reply, "v") == (v.is_string() ? v.get<std::string>() : v.dump()),
              "the member's text differs from the library's");
    }
  } catch (const std::runtime_error& e) {
    Require(!is_json || std::string(e.what()) == "the service's reply nests deeper than 1000 levels",
            "a reply the JSON library reads was refused");
  }
  return 0;
}
