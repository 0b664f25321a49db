/*
 * Tests AppendLogLine and LocalAppDataFolder: line format and file mode, rotation at the size
 * limit under both suffixes, a rename that fails, an unreachable folder, and the environment
 * fallbacks. Large files are made sparse with resize_file, so sizes near the 100000000-byte limit
 * use little disk.
 */
#include "addins/driver/log_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "addins/driver/driver_test_support.h"

namespace driver {
namespace {

namespace fs = std::filesystem;
using driver_test::LogLines;
using driver_test::ReadFile;
using driver_test::TempFolder;

// A sparse file of `size` bytes.
void MakeFileOfSize(const fs::path& path, int64_t size) {
  { std::ofstream(path) << "old"; }
  // The file begins with "old" and is padded with zeros, so a test can check that the live file's
  // first bytes survive.
  fs::resize_file(path, static_cast<uintmax_t>(size));
}

TEST(LogFileTest, LinesEndInACarriageReturnAndTheFileIsPrivate) {
  TempFolder dir;
  fs::path file = dir.path() / "x.log";
  AppendLogLine(file, RotationSuffix::kOld, "GetVersion {");
  AppendLogLine(file, RotationSuffix::kOld, "}");
  std::string text = ReadFile(file);
  // The whole text must match, so each line is a fixed-form stamp, "| ", the text and a lone CR,
  // with no LF anywhere.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\| GetVersion \{\r)"
                                                R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\| \}\r)")))
      << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Only permission bits are compared; the file-type bits in st_mode would spoil the equality.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LogFileTest, MovesAFileAboveTheLimitAside) {
  TempFolder dir;
  fs::path file = dir.path() / "TolvenaKZKKT.log";
  MakeFileOfSize(file, kMaxSizeLogFile);
  AppendLogLine(file, RotationSuffix::kOld, "a");
  // 23 bytes is the appended line: 19 stamp characters, "| " (2), "a" (1) and the CR (1). A file
  // of exactly the limit is appended to, not moved.
  EXPECT_EQ(fs::file_size(file), static_cast<uintmax_t>(kMaxSizeLogFile) + 23u);  // not moved
  EXPECT_FALSE(fs::exists(dir.path() / "TolvenaKZKKT.log_old"));

  MakeFileOfSize(file, kMaxSizeLogFile + 1);
  AppendLogLine(file, RotationSuffix::kOld, "b");
  // After rotation the live file holds only the new line, and the moved file keeps its full size.
  EXPECT_EQ(LogLines(file), std::vector<std::string>{"b"});
  EXPECT_EQ(fs::file_size(dir.path() / "TolvenaKZKKT.log_old"),
            static_cast<uintmax_t>(kMaxSizeLogFile) + 1u);

  // A second rotation replaces the earlier rotated file.
  MakeFileOfSize(file, kMaxSizeLogFile + 2);
  AppendLogLine(file, RotationSuffix::kOld, "c");
  EXPECT_EQ(LogLines(file), std::vector<std::string>{"c"});
  // Size plus 2 proves that "_old" is now the newer file, replacing the earlier one.
  EXPECT_EQ(fs::file_size(dir.path() / "TolvenaKZKKT.log_old"),
            static_cast<uintmax_t>(kMaxSizeLogFile) + 2u);
}

TEST(LogFileTest, TimestampRotationKeepsEveryFile) {
  TempFolder dir;
  fs::path file = dir.path() / "TolvenaAPI.log";
  MakeFileOfSize(file, kMaxSizeLogFile + 1);
  AppendLogLine(file, RotationSuffix::kTimestamp, "next");
  std::vector<std::string> rotated;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path() != file) rotated.push_back(entry.path().filename().string());
  }
  // Exactly one other entry shows the rotation made a single timestamped file.
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_TRUE(std::regex_match(rotated[0], std::regex(R"(TolvenaAPI\.log_\d{8}_\d{6})")))
      << rotated[0];
  EXPECT_EQ(LogLines(file), std::vector<std::string>{"next"});
}

TEST(LogFileTest, AFailedRenameNeverTruncatesTheLiveLog) {
  TempFolder dir;
  fs::path file = dir.path() / "TolvenaKZKKT.log";
  MakeFileOfSize(file, kMaxSizeLogFile + 1);
  // A non-empty folder in the rotated file's place makes the rename fail.
  fs::create_directories(dir.path() / "TolvenaKZKKT.log_old" / "busy");
  AppendLogLine(file, RotationSuffix::kOld, "kept");
  // Larger than before means the line went to the unmoved file, and "old" at the start shows
  // nothing was truncated.
  EXPECT_GT(fs::file_size(file), static_cast<uintmax_t>(kMaxSizeLogFile) + 1u);
  std::ifstream in(file, std::ios::binary);
  char first[3];
  in.read(first, 3);
  EXPECT_EQ(std::string(first, 3), "old");
}

TEST(LogFileTest, UnwritableFolderIsIgnored) {
  // Passes by returning: the open fails and the call gives up without throwing.
  AppendLogLine("/nonexistent-folder/x/y.log", RotationSuffix::kOld, "line");
}

TEST(LogFileTest, LocalAppDataFolderFallbacks) {
  struct Env {
    const char* local;
    const char* xdg;
    const char* home;
    std::string want;
  } cases[] = {
      {"  /data/local  ", "/xdg", "/home/u", "/data/local"},
      {nullptr, "/xdg", "/home/u", "/xdg"},
      {"   ", "/xdg", "/home/u", "/xdg"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share"},
      {nullptr, nullptr, nullptr, ""},
  };
  auto set = [](const char* name, const char* value) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  // Each case sets or unsets all three variables, so none depends on the one before; a blank
  // LOCALAPPDATA trims to empty and falls through to XDG_DATA_HOME.
  for (const Env& c : cases) {
    set("LOCALAPPDATA", c.local);
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(LocalAppDataFolder(), c.want);
  }
}

}  // namespace
}  // namespace driver
