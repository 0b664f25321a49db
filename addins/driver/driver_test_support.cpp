#include "addins/driver/driver_test_support.h"

#include <regex>

namespace driver_test {

std::vector<std::string> LogLines(const std::filesystem::path& file) {
  static const std::regex kStamp(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\| )");
  std::vector<std::string> lines;
  std::string text = ReadFile(file);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    std::smatch m;
    lines.push_back(std::regex_search(line, m, kStamp) ? m.suffix().str() : "NO STAMP: " + line);
    start = end + 1;
  }
  return lines;
}

}  // namespace driver_test
