// Time to read replies with many keys: ParseReply against the JSON library's ordered reader, whose
// key lookup is linear per key and whose objects copy their members as they grow.
// Run by hand: build/bin/reply_bench.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <tuple>

#include "addins/driver/reply.h"

namespace {

std::string ReplyWithKeys(size_t keys) {
  std::string text = R"({"status":true,"data":{)";
  for (size_t i = 0; i < keys; ++i) {
    if (i > 0) text += ',';
    text += "\"key" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + "}}";
}

// Objects nested `depth` levels, each with `keys` more members after the nested one: an ordered
// object that grows copies the members it holds, subtrees included.
std::string NestedReply(size_t depth, size_t keys) {
  std::string text = R"({"status":true,"data":)";
  for (size_t d = 0; d < depth; ++d) text += R"({"a":)";
  text += "0";
  for (size_t d = 0; d < depth; ++d) {
    for (size_t k = 0; k < keys; ++k) text += ",\"b" + std::to_string(k) + "\":0";
    text += "}";
  }
  return text + "}";
}

// The best of three reads, in milliseconds.
template <class Read>
double Milliseconds(const std::string& text, Read read) {
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    auto start = std::chrono::steady_clock::now();
    driver::Json reply = read(text);
    auto end = std::chrono::steady_clock::now();
    if (!driver::ParseResponse(reply)) std::abort();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

void Row(const char* reader, size_t keys, double ms, double first_ns_per_key) {
  double ns_per_key = ms * 1e6 / static_cast<double>(keys);
  std::printf("%-22s %8zu keys %10.1f ms %8.0f ns/key  x%.2f per key\n", reader, keys, ms,
              ns_per_key, ns_per_key / first_ns_per_key);
}

}  // namespace

int main() {
  double base = 0;
  for (size_t keys : {25000, 50000, 100000, 200000, 400000}) {
    std::string text = ReplyWithKeys(keys);
    double ms = Milliseconds(text, [](const std::string& t) { return driver::ParseReply(t); });
    if (base == 0) base = ms * 1e6 / static_cast<double>(keys);
    Row("ParseReply", keys, ms, base);
  }
  base = 0;
  for (size_t keys : {10000, 20000, 40000}) {
    std::string text = ReplyWithKeys(keys);
    double ms = Milliseconds(text, [](const std::string& t) { return driver::Json::parse(t); });
    if (base == 0) base = ms * 1e6 / static_cast<double>(keys);
    Row("ordered_json::parse", keys, ms, base);
  }
  for (auto [reader, depth, keys] : {std::tuple{"ParseReply", 300, 300},
                                     std::tuple{"ParseReply", 998, 900},
                                     std::tuple{"ordered_json::parse", 300, 300}}) {
    std::string text = NestedReply(depth, keys);
    double ms = std::string_view(reader) == "ParseReply"
                    ? Milliseconds(text, [](const std::string& t) { return driver::ParseReply(t); })
                    : Milliseconds(text, [](const std::string& t) { return driver::Json::parse(t); });
    std::printf("%-22s %4d levels of %4d keys, %7zu bytes %10.1f ms\n", reader, depth, keys,
                text.size(), ms);
  }
  return 0;
}
