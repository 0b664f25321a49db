/*
 * Reads "Key=Value" lines from the linker section holding the version texts of the loaded library.
 * Section turns the linker's start and stop symbols into one view, FindParam scans it line by
 * line, and the named getters each look up one fixed key.
 */
#include "addins/unt/version_texts.h"

// The linker defines these around the section; weak, so that a program without version
// texts (a unit test) links and reads nothing.
extern "C" {
extern const char __start_addin_version[] __attribute__((weak, visibility("hidden")));
extern const char __stop_addin_version[] __attribute__((weak, visibility("hidden")));
}

namespace unt {
namespace {

std::string_view Section() {
  // With weak symbols, an absent section leaves both addresses null, and the result is empty.
  if (__start_addin_version == nullptr || __stop_addin_version == nullptr) return {};
  return std::string_view(__start_addin_version,
                          static_cast<size_t>(__stop_addin_version - __start_addin_version));
}

}  // namespace

std::string FindParam(std::string_view Param) {
  std::string_view texts = Section();
  std::string value;
  while (!texts.empty()) {
    size_t end = texts.find('\n');
    std::string_view line = texts.substr(0, end);
    texts = end == std::string_view::npos ? std::string_view() : texts.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
    // The key must be followed directly by '=': "InternalName=a=b" yields "a=b", while
    // "InternalNameX=1" does not match.
    if (line.size() > Param.size() && line.substr(0, Param.size()) == Param &&
        line[Param.size()] == '=') {
      // The scan continues after a match, so a later line with the same key overrides an earlier
      // one.
      value = std::string(line.substr(Param.size() + 1));
    }
  }
  return value;
}

std::string SResourceName() { return FindParam("InternalName"); }
std::string FName() { return FindParam("Comments"); }
std::string FEquipmentType() { return FindParam("ProductName"); }
std::string FDescription() { return FindParam("FileDescription"); }
std::string FDownloadURL() { return FindParam("DownloadURL"); }

}  // namespace unt
