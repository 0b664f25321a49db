// The real service given bodies near the size limit, many at once: decoding them costs little
// memory beyond the records they fill, and the debug log keeps only the start of each, so that
// such bodies can neither exhaust the memory nor rotate the earlier log files away.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMiB = 1024 * 1024;

class LargeBodies : public testkit::ServiceTest {};

// `count` POSTs of `body` to /api/v1<path> at once, each on a connection of its own; the
// replies (status 0 where none came).
std::vector<testkit::HttpReply> PostAtOnce(uint16_t port, const std::string& path, const std::string& body,
                                           int count) {
  std::vector<testkit::HttpReply> replies(static_cast<size_t>(count));
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      testkit::HttpClient http("127.0.0.1", port, 120s);
      auto reply = http.Send("POST", "/api/v1" + path, body);
      if (reply.ok()) replies[static_cast<size_t>(i)] = std::move(*reply);
    });
  }
  for (auto& thread : threads) thread.join();
  return replies;
}

std::vector<int> Statuses(const std::vector<testkit::HttpReply>& replies) {
  std::vector<int> statuses;
  for (const auto& reply : replies) statuses.push_back(reply.status);
  return statuses;
}

// PostAtOnce, watching the growth of the service's peak resident memory against what the bodies
// hold (printed, and returned as a ratio through `ratio`).
std::vector<testkit::HttpReply> PostMeasured(pid_t pid, uint16_t port, const std::string& path,
                                             const std::string& body, int count, double& ratio) {
  const long before = ResidentKiB(pid);
  EXPECT_TRUE(ResetPeakResident(pid));
  std::vector<testkit::HttpReply> replies = PostAtOnce(port, path, body, count);
  const long peak = PeakResidentKiB(pid);
  const double bodies_kib = static_cast<double>(count) * static_cast<double>(body.size()) / 1024;
  ratio = static_cast<double>(peak - before) / bodies_kib;
  std::cout << path << ": " << count << " bodies of " << body.size() << " bytes at once; VmRSS " << before
            << " KiB before, peak " << peak << " KiB (" << ratio << " times the bodies), " << ResidentKiB(pid)
            << " KiB after\n";
  return replies;
}

// `head`, then `unit` as often as fits, then `tail`: a body of at most `size` bytes.
std::string Body(const std::string& head, const std::string& unit, const std::string& tail, size_t size) {
  std::string body = head;
  body.reserve(size);
  while (body.size() + unit.size() + tail.size() <= size) body += unit;
  return body + tail;
}

// 16 bodies of 7 MiB at once, of every shape a handler meets: a long text it keeps, a long text
// it prints, members no field takes, a streamed body. The peak of the service's resident memory
// grows by at most three times what the 16 bodies hold (it used to grow by nearly six times for
// a text and by 45 times for an array of small numbers).
TEST_F(LargeBodies, MemoryStaysWithinThreeTimesTheBodies) {
  constexpr int kAtOnce = 16;
  const size_t size = 7 * kMiB;
  struct Case {
    const char* path;
    std::string body;
    int status;
  } cases[] = {
      // No receipt is open: refused once the item is decoded.
      {"/ticket/addItem", Body(R"({"price":1,"quantity":1,"name":")", "a", R"("})", size), 400},
      {"/ticket/close", Body(R"({"cash":1,"rows":[0)", ",0", "]}", size), 400},
      {"/cashInOut", Body(R"({"cash":0,"rows":[0)", ",0", "]}", size), 400},
      {"/printString", Body(R"({"print_text":")", "forty characters of a long printed text\\n", R"("})", size), 200},
  };
  ASSERT_EQ(Call("GET", "/version")["code"], 200);
  for (const auto& c : cases) {
    double ratio = 0;
    EXPECT_EQ(Statuses(PostMeasured(service_->pid(), port_, c.path, c.body, kAtOnce, ratio)),
              std::vector<int>(kAtOnce, c.status))
        << c.path;
    EXPECT_LE(ratio, 3.0) << c.path;
  }
  EXPECT_EQ(Call("GET", "/version")["code"], 200);
}

// What no field takes is read, not built: 16 bodies of 7 MiB at once holding bytes of no UTF-8
// sequence (each would become the three of U+FFFD) in a member no field takes, or as a key, or a
// plain long key, cost at most three times the bodies (they used to cost about six times). A
// service of its own, so that no memory an earlier row left behind hides what these cost.
TEST_F(LargeBodies, WhatNoFieldTakesCostsLittle) {
  constexpr int kAtOnce = 16;
  const size_t size = 7 * kMiB;
  const std::pair<const char*, std::string> cases[] = {
      {"/ticket/addItem", Body(R"({"price":1,"unused":")", "\xff", R"("})", size)},
      {"/ticket/close", Body(R"({"cash":1,")", "\xff", R"(":1})", size)},
      {"/ticket/close", Body(R"({"cash":1,"ca)", "s", R"(h":1})", size)},
      {"/cashInOut", Body(R"({"cash":0,")", "\xff", R"(":1})", size)},
  };
  ASSERT_EQ(Call("GET", "/version")["code"], 200);
  for (const auto& [path, body] : cases) {
    double ratio = 0;
    // No receipt is open, and a cash amount of 0 is refused: 400 each.
    EXPECT_EQ(Statuses(PostMeasured(service_->pid(), port_, path, body, kAtOnce, ratio)),
              std::vector<int>(kAtOnce, 400))
        << path;
    EXPECT_LE(ratio, 3.0) << path;
  }
  EXPECT_EQ(Call("GET", "/version")["code"], 200);
}

// 40 bodies at the limit (9 MiB) used to write 360 MiB of log and rotate every earlier file
// away. Each line now holds the first 64 KiB of the masked body and its length; the password at
// its end is masked; a body over the limit is refused before any line.
TEST_F(LargeBodies, TheLogKeepsTheStartOfEachBody) {
  const size_t limit = 9 * kMiB;
  const std::string tail = R"(","password":"Pw-large-body-77"})";
  const std::string body = Body(R"({"price":1,"quantity":1,"name":")", "b", tail, limit);
  ASSERT_EQ(body.size(), limit);
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(Statuses(PostAtOnce(port_, "/ticket/addItem", body, 8)), std::vector<int>(8, 400));
  }
  testkit::HttpClient http("127.0.0.1", port_, 60s);
  auto over = http.Send("POST", "/api/v1/ticket/addItem", body + " ");
  ASSERT_TRUE(over.ok());
  EXPECT_EQ(Json::parse(over->body, nullptr, false).value("error", ""), "http: request body too large");

  ASSERT_TRUE(service_->Stop().clean());
  const std::string folder = dir_ / "ecrTolvenaDriver";
  std::vector<std::string> logs;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("verolin", 0) == 0) logs.push_back(entry.path().filename());
  }
  EXPECT_EQ(logs, std::vector<std::string>{"verolin.log"}) << "the log was rotated";
  const std::string log = testing::ReadFile(folder + "/verolin.log");
  EXPECT_LT(log.size(), 40 * (64 + 4) * 1024u + kMiB);
  EXPECT_EQ(log.find("Pw-large-body-77"), std::string::npos);
  const std::string marker = "{DRV} body data: ";
  const std::string length = " (" + std::to_string(limit) + " bytes)";
  const std::string start = body.substr(0, 1000);
  int lines = 0;
  for (size_t at = 0; (at = log.find(marker, at)) != std::string::npos; ++lines) {
    at += marker.size();
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_EQ(line.rfind(start, 0), 0u) << line.substr(0, 80);
    EXPECT_TRUE(line.ends_with(length)) << line.substr(line.size() - std::min<size_t>(line.size(), 80));
    EXPECT_LE(line.size(), 64 * 1024 + length.size());
  }
  EXPECT_EQ(lines, 40);
}

// A body one byte over the limit: on the streamed way a value that ends inside the limit is
// taken (it used to be refused whole), and the limit's error comes only when the value runs past
// it; on the buffered way the whole body must fit, so a failed read wins.
TEST_F(LargeBodies, StreamedValuesInsideTheLimitAreTaken) {
  const size_t limit = 9 * kMiB;
  auto padded = [](const std::string& value, size_t before, size_t size) {
    std::string body = value.substr(0, value.size() - 1) + std::string(before, ' ') + value.back();
    return body + std::string(size - body.size(), ' ');
  };
  const std::string too_large = "http: request body too large";
  struct Case {
    const char* path;
    std::string body;
    std::string error;     // "" for success
    int line_length;       // LineLength afterwards
  } cases[] = {
      {"/settings/printer", padded(R"({"LineLength":33})", 0, limit + 1), "", 33},  // at the start
      {"/settings/printer", padded(R"({"LineLength":34})", limit - 1000 - 17, limit + 1), "", 34},  // 1,000 before
      {"/settings/printer", padded(R"({"LineLength":35})", limit - 17, limit + 1), "", 35},  // its last byte is the limit's
      {"/settings/printer", padded(R"({"LineLength":36})", limit - 16, limit + 1), too_large, 35},  // one byte past
      {"/settings/printer", padded(R"({"LineLength":37})", 0, 20 * kMiB), "", 37},
      {"/printString", padded(R"({"print_text":"x"})", 0, limit + 1), too_large, 37},
  };
  for (const auto& c : cases) {
    testkit::HttpClient http("127.0.0.1", port_, 60s);
    auto reply = http.Send("POST", std::string("/api/v1") + c.path, c.body);
    ASSERT_TRUE(reply.ok()) << c.path << " " << c.line_length;
    const Json got = Json::parse(reply->body, nullptr, false);
    EXPECT_EQ(reply->status, c.error.empty() ? 200 : 400) << c.line_length << " " << reply->body;
    EXPECT_EQ(got.value("error", ""), c.error) << c.line_length;
    EXPECT_EQ(Call("GET", "/settings")["data"]["Printer"]["LineLength"], c.line_length);
  }
}

// The " (N bytes)" that ends a cut log line, or "".
std::string_view CutSuffix(std::string_view line) {
  if (!line.ends_with(" bytes)")) return {};
  size_t open = line.rfind(" (");
  if (open == std::string_view::npos) return {};
  std::string_view digits = line.substr(open + 2, line.size() - open - 2 - 7);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return {};
  return line.substr(open);
}

// A number literal as long as the limit allows, in a typed field of each route. The type error
// quotes the literal's first 64 characters and "…" (it used to quote all 9 MiB in the reply, in
// lastError and in the access line, and 60 such bodies rotated every earlier log file away): so
// 12 bodies grow the log by less than 2 MiB, and every line of it stays within 64 KiB and the
// length that follows a cut line.
TEST_F(LargeBodies, TypeErrorsQuoteTheStartOfALongLiteral) {
  constexpr int kAtOnce = 12;
  const size_t limit = 9 * kMiB;
  const std::string shown = std::string(64, '1') + "…";
  struct Case {
    const char* path;
    std::string head;
    std::string reply_error;  // also what lastError holds afterwards
    std::string logged;       // the type error where the log shows it
  } cases[] = {
      {"/ticket/addItem", R"({"name":"a","price":)",
       "json: cannot unmarshal number " + shown + " into Go struct field TicketItem.price of type float64", ""},
      {"/barcode", R"({"type":"qr","data":"x","pos":)",
       "json: cannot unmarshal number " + shown + " into Go struct field Barcode.pos of type int32", ""},
      {"/cashInOut", R"({"cash":)", "ошибочное значение",
       "json: cannot unmarshal number " + shown + " into Go struct field Money.cash of type float64"},
  };
  const std::string log_path = dir_ / "ecrTolvenaDriver/verolin.log";
  ASSERT_EQ(Call("GET", "/version")["code"], 200);
  for (auto& c : cases) {
    const std::string body = Body(c.head, "1", "}", limit);
    ASSERT_EQ(body.size(), limit);
    const size_t log_before = std::filesystem::file_size(log_path);
    double ratio = 0;
    for (const auto& reply : PostMeasured(service_->pid(), port_, c.path, body, kAtOnce, ratio)) {
      EXPECT_EQ(reply.status, 400) << c.path;
      EXPECT_LT(reply.body.size(), 256 * 1024u) << c.path;
      EXPECT_EQ(Json::parse(reply.body, nullptr, false).value("error", ""), c.reply_error) << c.path;
    }
    EXPECT_LE(ratio, 3.0) << c.path;
    testkit::HttpClient http("127.0.0.1", port_, 60s);
    auto last = http.Send("GET", "/api/v1/lastError");
    ASSERT_TRUE(last.ok());
    EXPECT_LT(last->body.size(), 256 * 1024u);
    EXPECT_EQ(Json::parse(last->body, nullptr, false).value("data", ""), c.reply_error) << c.path;
    const size_t growth = std::filesystem::file_size(log_path) - log_before;
    std::cout << c.path << ": the log grew by " << growth << " bytes\n";
    EXPECT_LT(growth, 2 * kMiB) << c.path;
  }

  ASSERT_TRUE(service_->Stop().clean());
  const std::string log = testing::ReadFile(log_path);
  for (const auto& c : cases) {
    const std::string& text = c.logged.empty() ? c.reply_error : c.logged;
    size_t lines = 0;
    for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) ++lines;
    // Each such body: the access line, and on the buffered routes nothing else names the error.
    EXPECT_EQ(lines, size_t{kAtOnce}) << c.path;
  }
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    EXPECT_LE(line.size() - CutSuffix(line).size(), 64 * 1024u) << line.substr(0, 80);
  }
}

}  // namespace
}  // namespace verolin::system_test
