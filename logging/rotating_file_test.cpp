#include "logging/rotating_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/gofmt.h"
#include "testing/temp_dir.h"

namespace verolin::logging {
namespace {

using verolin::testing::ReadFile;
using verolin::testing::TempDir;
using verolin::testing::WriteFile;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::string Gunzip(const std::string& path) {
  gzFile gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) return "<cannot open>";
  std::string out;
  char buf[4096];
  int n;
  while ((n = gzread(gz, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  if (gzdirect(gz)) out = "<not gzip>";  // zlib passes plain files through
  int err = 0;
  gzerror(gz, &err);
  gzclose(gz);
  return err == Z_OK || err == Z_STREAM_END ? out : "<corrupt gzip>";
}

// A backup name for a time `days` ago, in local time like the writer's.
std::string BackupNameDaysAgo(int days, int ms) {
  time_t t = std::time(nullptr) - days * 24 * 3600;
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H-%M-%S", &tm);
  char name[64];
  std::snprintf(name, sizeof name, "app-%s.%03d.log", buf, ms);
  return name;
}

TEST(RotatingFile, RotatesIntoUniqueLocalTimeNamesWithoutLosingData) {
  TempDir dir;
  const std::string file = dir / "logs/deep/app.log";  // folders are created
  RotatingFile writer({file, 100, 0, 0, true, false});
  std::string all;
  for (int i = 0; i < 12; ++i) {  // 12 lines of 40 bytes: a rotation every two lines
    std::string line = "line " + std::to_string(100 + i) + std::string(31, '.') + "\n";
    ASSERT_EQ(line.size(), 40u);
    ASSERT_TRUE(writer.Write(line).ok());
    all += line;
  }
  writer.Close();

  std::vector<std::string> names = Names(dir / "logs/deep");
  ASSERT_EQ(names.size(), 6u);  // rotations follow each other within a millisecond or two
  EXPECT_EQ(names.back(), "app.log");
  std::regex backup(R"(app-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}\.log)");
  std::string joined;
  for (const std::string& n : names) {
    if (n != "app.log") {
      EXPECT_TRUE(std::regex_match(n, backup)) << n;
    }
    EXPECT_EQ(Mode(dir / ("logs/deep/" + n)), 0600u) << n;
    joined += ReadFile(dir / ("logs/deep/" + n));  // names sort by time; live file last
  }
  EXPECT_EQ(joined, all);
  EXPECT_EQ(Mode(dir / "logs"), 0755u);
  EXPECT_EQ(Mode(dir / "logs/deep"), 0755u);
}

TEST(RotatingFile, RefusesDataLargerThanTheMaximum) {
  TempDir dir;
  RotatingFile writer({dir / "app.log", 10, 0, 0, true, false});
  verolin::Error e = writer.Write("eleven byte");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.message(), "write length 11 exceeds maximum file size 10");
  EXPECT_TRUE(writer.Write("ten bytes\n").ok());
  writer.Close();
  EXPECT_EQ(ReadFile(dir / "app.log"), "ten bytes\n");
}

TEST(RotatingFile, KeepsBackupsByCountAndAge) {
  struct Case {
    const char* what;
    int max_backups, max_age_days;
    std::vector<int> days_ago;      // existing backups, by age
    std::vector<int> expected_kept;  // indexes into days_ago
  };
  const Case cases[] = {
      {"count: the oldest beyond the count go", 3, 0, {1, 2, 3, 4, 5}, {0, 1}},
      {"age: old ones go though the count allows more", 9, 30, {1, 31, 45}, {0}},
      {"both", 2, 30, {1, 2, 40}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> old_names;
    for (size_t i = 0; i < c.days_ago.size(); ++i) {
      old_names.push_back(BackupNameDaysAgo(c.days_ago[i], static_cast<int>(i)));
      WriteFile(dir / old_names.back(), "old\n");
    }
    RotatingFile writer({dir / "app.log", 10, c.max_age_days, c.max_backups, true, false});
    ASSERT_TRUE(writer.Write("first\n").ok());
    ASSERT_TRUE(writer.Write("second\n").ok());  // rotates: one new backup
    writer.Close();

    std::vector<std::string> names = Names(dir.path());
    std::vector<std::string> expected = {"app.log"};
    for (int i : c.expected_kept) expected.push_back(old_names[static_cast<size_t>(i)]);
    // The new backup holds "first".
    auto fresh = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
      return n != "app.log" && ReadFile(dir / n) == "first\n";
    });
    ASSERT_NE(fresh, names.end());
    expected.push_back(*fresh);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
}

// A file size limit stands in for a full disk: the write of a line is cut short, then fails.
TEST(RotatingFile, ALineCutByAFailedWriteDoesNotSwallowTheNext) {
  TempDir dir;
  RotatingFile writer({dir / "app.log", 1 << 20, 0, 0, true, false});
  ASSERT_TRUE(writer.Write("whole\n").ok());

  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto no_signal = std::signal(SIGXFSZ, SIG_IGN);  // the failed write returns EFBIG instead
  rlimit limited = before;
  limited.rlim_cur = 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool failed = !writer.Write("cut short here\n").ok();
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, no_signal);
  ASSERT_TRUE(failed);

  ASSERT_TRUE(writer.Write("next\n").ok());
  writer.Close();
  EXPECT_EQ(ReadFile(dir / "app.log"), "whole\ncut \nnext\n");
}

TEST(RotatingFile, CompressesRotatedFilesIntoValidGzip) {
  TempDir dir;
  RotatingFile writer({dir / "app.log", 64, 0, 0, true, true});
  const std::string first(60, 'a');
  ASSERT_TRUE(writer.Write(first).ok());
  ASSERT_TRUE(writer.Write("next\n").ok());
  writer.Close();

  std::vector<std::string> names = Names(dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "app.log");
  EXPECT_THAT(names[0], ::testing::EndsWith(".log.gz"));
  EXPECT_EQ(Gunzip(dir / names[0]), first);
  EXPECT_EQ(Mode(dir / names[0]), 0600u);
  EXPECT_EQ(ReadFile(dir / "app.log"), "next\n");
}

// Threads writing at once through many rotations: every line lands once and whole, each thread's
// lines keep their order across the files, no file grows past the maximum, and only one writer
// rotates when a line does not fit (a backup is short of the maximum by less than a line).
TEST(RotatingFile, ConcurrentWritersRotateOnceAndLoseNothing) {
  constexpr int64_t kMax = 4096;
  constexpr int kThreads = 8, kLines = 1000, kPads = 97;
  constexpr size_t kLongest = sizeof "t7 999 " + kPads - 1;  // the longest pad and "\n" after it
  // Thread t's line i ends in i % kPads letters t: lines cross the maximum at different places.
  auto Pad = [](size_t t, int i) {
    return std::string(static_cast<size_t>(i % kPads), static_cast<char>('a' + t));
  };
  TempDir dir;
  RotatingFile writer({dir / "app.log", kMax, 0, 0, true, false});
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&writer, &Pad, t] {
      for (int i = 0; i < kLines; ++i) {
        std::string line = Sprintf("t%d %d %s\n", t, i, Pad(t, i));
        EXPECT_TRUE(writer.Write(line).ok());
      }
    });
  }
  for (auto& th : threads) th.join();
  writer.Close();

  const std::regex whole(R"(t(\d) (\d+) ([a-h]*))");
  std::vector<int> next(kThreads, 0);
  const std::vector<std::string> names = Names(dir.path());  // by rotation time, live file last
  ASSERT_GE(names.size(), 10u);
  for (const std::string& name : names) {
    const std::string text = ReadFile(dir / name);
    EXPECT_LE(text.size(), static_cast<size_t>(kMax)) << name;
    if (name != "app.log") {
      EXPECT_GT(text.size() + kLongest, static_cast<size_t>(kMax)) << name;
    }
    ASSERT_TRUE(text.empty() || text.back() == '\n') << name;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, whole)) << name << ": " << line;
      const size_t t = std::stoul(m[1]);
      const int i = std::stoi(m[2]);
      ASSERT_EQ(i, next[t]) << name << ": thread " << t << " out of order";
      EXPECT_EQ(m[3].str(), Pad(t, i));
      ++next[t];
    }
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

}  // namespace
}  // namespace verolin::logging
