#include "testing/system/system_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace verolin::system_test {

std::string EnvelopeFault(const testkit::HttpReply& reply) {
  Json envelope = Json::parse(reply.body, nullptr, false);
  if (!envelope.is_object()) return "not a JSON object: " + reply.body;
  if (envelope.value("code", Json()) != reply.status) return "code differs from the HTTP status: " + reply.body;
  if (envelope.value("status", Json()) != (reply.status == 200) || !envelope.value("message", Json()).is_string()) {
    return "status or message wrong: " + reply.body;
  }
  if (reply.status != 200 && !envelope.value("error", Json()).is_string()) return "no error text: " + reply.body;
  return "";
}

long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

Json Item(const std::string& name, double price, double quantity) {
  return {{"name", name}, {"price", price}, {"quantity", quantity}, {"tax", 12}};
}

std::vector<std::pair<std::string, std::string>> FilesBelow(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    files.emplace_back(std::filesystem::relative(it->path(), folder).string(), content.str());
  }
  return files;
}

}  // namespace verolin::system_test
