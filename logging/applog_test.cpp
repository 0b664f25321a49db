/*
 * Tests of the logging facade. Each test installs a logger with NewLoggerWithConfig over a file in
 * a temporary folder, writes through Debug/Info/Warn/Error, and calls Shutdown before reading
 * anything back, so the outputs are flushed and closed first. It then splits the file, and stdout
 * captured by gtest where the console is on, into lines and matches each line against kTime
 * followed by the tab-separated level, caller and message.
 */
#include "logging/applog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/log_text.h"
#include "common/utf8.h"
#include "testing/temp_dir.h"

namespace verolin::logging {
namespace {

using verolin::testing::ReadFile;
using verolin::testing::TempDir;

// Console is off unless asked for, so tests that do not capture stdout print nothing; the file
// lies inside the temporary folder, which the file-walking tests rely on.
LogConfig FileConfig(const TempDir& dir, std::string level, bool console = false) {
  LogConfig c = NewConfig();
  c.filename = dir / "verolin.log";
  c.level = std::move(level);
  c.console = console;
  return c;
}

// getline drops each '\n', so a text ending in a newline gives no empty last line and an empty
// file gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The date, the time to milliseconds and the numeric zone offset, in the shape TimeText writes.
const char kTime[] = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4})";

TEST(Applog, WritesOnlyWhatTheLevelLetsThroughInTheLineFormat) {
  TempDir dir;
  ASSERT_TRUE(NewLoggerWithConfig(FileConfig(dir, "warn")).ok());
  // Format captures the call site, so the caller column must show the Warn call's line (line + 2)
  // and the Error call's (line + 3).
  const int line = __LINE__ + 1;
  Debug("dropped %d", 1);
  Info("dropped %v", 2);
  // The braces are plain text to Sprintf; the expected pattern escapes them for the regex.
  Warn("{server} kept %v %s", 3, "three");
  Error("kept %d", 4);
  Shutdown();

  std::vector<std::string> lines = Lines(ReadFile(dir / "verolin.log"));
  // At warn (1) Enabled drops debug (-1) and info (0), so only the Warn and Error lines reach the
  // file.
  ASSERT_EQ(lines.size(), 2u);
  std::string caller = "logging/applog_test.cpp:";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string(kTime) + "\twarn\t" + caller +
                                                     std::to_string(line + 2) +
                                                     "\t\\{server\\} kept 3 three")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string(kTime) + "\terror\t" + caller +
                                                     std::to_string(line + 3) + "\tkept 4")))
      << lines[1];
}

// A thread keeps the text of the last second it logged in: its next second must show.
TEST(Applog, EachLineCarriesItsOwnTime) {
  TempDir dir;
  ASSERT_TRUE(NewLoggerWithConfig(FileConfig(dir, "info")).ok());
  Info("first");
  const auto first = std::chrono::system_clock::now();
  // 1100 ms puts the second call in a later second, so the thread's cached text of the second must
  // be remade.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Info("second");
  const auto second = std::chrono::system_clock::now();
  Shutdown();

  std::vector<std::string> lines = Lines(ReadFile(dir / "verolin.log"));
  ASSERT_EQ(lines.size(), 2u);
  auto local_text = [](std::chrono::system_clock::time_point at) {
    const time_t secs = std::chrono::system_clock::to_time_t(at);
    struct tm tm {};
    localtime_r(&secs, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &tm);
    return std::string(text);
  };
  // Each line's second is that of its call or the one before (the call came just before `now`).
  auto second_of = [](const std::string& line) { return line.substr(0, 19); };
  for (auto [line, at] : {std::pair{lines[0], first}, std::pair{lines[1], second}}) {
    const std::string shown = second_of(line);
    EXPECT_TRUE(shown == local_text(at) || shown == local_text(at - std::chrono::seconds(1))) << line;
  }
  EXPECT_NE(second_of(lines[0]), second_of(lines[1]));
}

TEST(Applog, LevelNamesAreExactLowerCaseElseInfo) {
  struct Case {
    const char* name;
    Level level;
  };
  for (Case c : {Case{"debug", Level::kDebug}, Case{"info", Level::kInfo},
                 Case{"warn", Level::kWarn}, Case{"error", Level::kError},
                 Case{"fatal", Level::kFatal}, Case{"DEBUG", Level::kInfo},
                 Case{"verbose", Level::kInfo}, Case{"", Level::kInfo}}) {
    // Only exact lower-case names match: "DEBUG", "verbose" and "" all fall back to info.
    EXPECT_EQ(ParseLevel(c.name), c.level) << c.name;
  }
  TempDir dir;
  ASSERT_TRUE(NewLoggerWithConfig(FileConfig(dir, "fatal")).ok());
  // At fatal (5) an error (2) is below the level, so the file stays empty.
  Error("not even errors");
  Shutdown();
  EXPECT_EQ(ReadFile(dir / "verolin.log"), "");
}

TEST(Applog, ConsoleGetsColouredUpperCaseLevels) {
  TempDir dir;
  ASSERT_TRUE(NewLoggerWithConfig(FileConfig(dir, "debug", true)).ok());
  ::testing::internal::CaptureStdout();
  Debug("d");
  Info("i");
  Warn("w");
  Error("e");
  std::string out = ::testing::internal::GetCapturedStdout();
  Shutdown();

  std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 4u);
  // 35, 34, 33 and 31 are the colours ConsoleLevelName picks; '[' is escaped for the regex, the
  // escape byte is not.
  const char* expected[] = {"\x1b\\[35mDEBUG\x1b\\[0m\t.*\td", "\x1b\\[34mINFO\x1b\\[0m\t.*\ti",
                            "\x1b\\[33mWARN\x1b\\[0m\t.*\tw", "\x1b\\[31mERROR\x1b\\[0m\t.*\te"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(std::string(kTime) + "\t" + expected[i])))
        << lines[i];
  }
  EXPECT_EQ(Lines(ReadFile(dir / "verolin.log")).size(), 4u);  // the file gets them too
}

TEST(Applog, EightThreadsWriteWholeLinesAcrossRotations) {
  TempDir dir;
  LogConfig c = FileConfig(dir, "debug");
  c.max_size_mb = 1;
  c.compress = false;
  ASSERT_TRUE(NewLoggerWithConfig(c).ok());
  // Each line is about 120 bytes, so 32000 lines are near 4 MB against a 1 MB limit, enough for at
  // least three files.
  constexpr int kThreads = 8, kLines = 4000;  // about 4 MB: a few rotations
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // The pad letter is tied to the thread number, so a line mixed from two threads' writes
      // fails the regex's backreference or the check below.
      std::string pad(40, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) Info("thread %d line %d %s", t, i, pad);
    });
  }
  for (auto& th : threads) th.join();
  Shutdown();

  std::regex whole(std::string(kTime) +
                   R"(\tinfo\tlogging/applog_test.cpp:\d+\tthread (\d) line \d+ ([a-h])\2{39})");
  size_t total = 0, files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    std::string text = ReadFile(e.path().string());
    // Every file ends in a newline: no line is split across a rotation.
    ASSERT_TRUE(text.empty() || text.back() == '\n');
    for (const std::string& line : Lines(text)) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
      EXPECT_EQ(m[1].str()[0] - '0', m[2].str()[0] - 'a');
      ++total;
    }
  }
  EXPECT_EQ(total, size_t{kThreads} * kLines);
  // With compression off the rotated files stay plain text that ReadFile and the regex can read.
  EXPECT_GE(files, 3u);
}

// Loggers replaced while other threads write: each line goes whole to one of the two files, once,
// in its thread's order there.
TEST(Applog, LoggersSwappedWhileThreadsWriteLoseNoLine) {
  TempDir dir;
  LogConfig configs[2] = {FileConfig(dir, "debug"), FileConfig(dir, "debug")};
  configs[0].filename = dir / "first.log";
  configs[1].filename = dir / "second.log";
  ASSERT_TRUE(NewLoggerWithConfig(configs[0]).ok());
  constexpr int kThreads = 6, kLines = 3000, kSwapEvery = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &configs] {
      for (int i = 0; i < kLines; ++i) {
        // Only thread 0 swaps, once every 100 of its lines, alternating configs: i = 0 installs
        // first.log, i = 100 second.log, i = 200 first.log again.
        if (t == 0 && i % kSwapEvery == 0) {
          EXPECT_TRUE(NewLoggerWithConfig(configs[i / kSwapEvery % 2]).ok());
        }
        Info("thread %d line %d", t, i);
      }
    });
  }
  for (auto& th : threads) th.join();
  Shutdown();

  std::regex whole(std::string(kTime) +
                   R"(\tinfo\tlogging/applog_test.cpp:\d+\tthread (\d) line (\d+))");
  std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kLines, 0));
  for (const LogConfig& c : configs) {
    std::vector<int> last(kThreads, -1);
    for (const std::string& line : Lines(ReadFile(c.filename))) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
      const size_t t = std::stoul(m[1]);
      const int i = std::stoi(m[2]);
      // Within one file each thread's line numbers must strictly rise.
      EXPECT_GT(i, last[t]) << c.filename << ": thread " << t << " out of order";
      last[t] = i;
      ++seen[t][static_cast<size_t>(i)];
    }
  }
  // Across both files every line of every thread is counted exactly once: none lost, none doubled.
  for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], std::vector<int>(kLines, 1)) << t;
}

// A line past kLineLimit keeps its first 64 KiB, not ending inside a character, and then tells
// the whole line's length; shorter lines stay as they are. Both outputs cut alike. Lone lead bytes
// are escaped first ("\xd0"), and the line is cut and measured as written.
TEST(Applog, LongLinesAreCutAndTellTheirLength) {
  std::string cyrillic;
  for (int i = 0; i < 40000; ++i) cyrillic += "Ж";
  // 9 << 20 is 9437184 ASCII bytes; the Cyrillic text is 80000 bytes of two-byte characters; the
  // 70000 lone 0xd0 bytes grow to 280000 once each is escaped to four bytes.
  const std::string messages[] = {std::string(9 << 20, '1'), cyrillic, std::string(70000, '\xd0')};
  TempDir dir;
  ASSERT_TRUE(NewLoggerWithConfig(FileConfig(dir, "debug", true)).ok());
  ::testing::internal::CaptureStdout();
  for (const std::string& m : messages) Info("%s", m);
  Info("short");
  std::string console = ::testing::internal::GetCapturedStdout();
  Shutdown();

  for (const std::string& text : {ReadFile(dir / "verolin.log"), console}) {
    std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 4u);
    // Each output is checked against its own lead, since the console's lead is longer by its
    // colour codes.
    for (size_t i = 0; i < 3; ++i) {
      const std::string& line = lines[i];
      const std::string written = EscapeInvalidUtf8(messages[i]);
      std::smatch m;
      ASSERT_TRUE(std::regex_search(line, m, std::regex(R"( \((\d+) bytes\)$)"))) << i;
      const size_t kept = line.size() - static_cast<size_t>(m[0].length());
      size_t lead = 0;
      // The lead ends after the third tab: time, level and caller each end in one.
      for (int tabs = 0; tabs < 3; ++tabs) lead = line.find('\t', lead) + 1;
      // The reported length counts the lead plus the message as escaped, not as passed in.
      EXPECT_EQ(std::stoul(m[1]), lead + written.size()) << i;
      EXPECT_EQ(line.substr(lead, kept - lead), written.substr(0, kept - lead)) << i;
      // Only the whole characters fit: Ж is two bytes, an escaped lone lead byte four ASCII ones.
      EXPECT_EQ(kept, i == 1 ? kLineLimit - (kLineLimit - lead) % 2 : kLineLimit) << i;
    }
    // A line within the limit keeps its message whole and gets no length suffix.
    EXPECT_TRUE(lines[3].ends_with("\tshort"));
  }
}

// Whatever bytes a message holds, the line is valid UTF-8: a byte of no valid sequence is
// written as its escape, valid characters (U+FFFD among them) as they are.
TEST(Applog, LinesAreValidUtf8) {
  // Each pair is a message and the tail its line must end with: overlong and surrogate sequences
  // are invalid and escaped byte by byte, while U+FFFD and a four-byte character are valid and
  // kept.
  const std::pair<std::string, std::string> cases[] = {
      {"GET /api/v1/\xff\xfe", "GET /api/v1/\\xff\\xfe"},
      {"cut \xd0", "cut \\xd0"},
      {"overlong \xc0\xaf, surrogate \xed\xa0\x80", "overlong \\xc0\\xaf, surrogate \\xed\\xa0\\x80"},
      {"Хлеб \xef\xbf\xbd \xf0\x9f\x8d\x9e", "Хлеб \xef\xbf\xbd \xf0\x9f\x8d\x9e"},
  };
  TempDir dir;
  ASSERT_TRUE(NewLoggerWithConfig(FileConfig(dir, "debug", true)).ok());
  ::testing::internal::CaptureStdout();
  for (const auto& c : cases) Warn("%s", c.first);
  std::string console = ::testing::internal::GetCapturedStdout();
  Shutdown();
  for (const std::string& text : {ReadFile(dir / "verolin.log"), console}) {
    std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].ends_with("\t" + cases[i].second)) << lines[i];
      // The whole line is checked, the console's colour codes included, which are ASCII.
      EXPECT_TRUE(IsValidUtf8(lines[i])) << lines[i];
    }
  }
}

}  // namespace
}  // namespace verolin::logging
