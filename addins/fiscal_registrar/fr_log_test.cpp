// The fiscal-registrar add-in's own log file: its name, mode, masked secrets and rotation to
// a time-stamped name.

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#include "addins/driver/log_file.h"
#include "addins/fiscal_registrar/fr_test_support.h"
#include "addins/unt/utf.h"

namespace fr_test {
namespace {

namespace fs = std::filesystem;

// A sparse file of `size` bytes beginning with "old".
void MakeFileOfSize(const fs::path& path, int64_t size) {
  { std::ofstream(path) << "old"; }
  fs::resize_file(path, static_cast<uintmax_t>(size));
}

// The rotated name the log would get at `t`.
std::string RotatedName(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "TolvenaAPI.log_%Y%m%d_%H%M%S", &tm);
  return text;
}

TEST_F(FiscalRegistrarTest, LogFileIsPrivateAndSecretsAreMaskedInAnyCase) {
  struct stat st{};
  ASSERT_EQ(stat(LogFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  struct Case {
    std::u16string name;
    std::string shown;
  } cases[] = {
      {u"Password", "***"}, {u"password", "***"}, {u"PASSWORD", "***"}, {u"PinCode", "***"},
      {u"pincode", "***"},  {u"PINCODE", "***"},  {u"PassWord", "***"},
      {u"SerialNumber", "s3cr3t"},  // not a secret: shown as given
  };
  for (const Case& c : cases) {
    size_t from = Log().size();
    Set(c.name, u"s3cr3t");
    EXPECT_EQ(LogSince(from), std::vector<std::string>{"SetParameter (Name: " +
                                                       unt::Utf16ToUtf8(c.name) +
                                                       ", Value: " + c.shown + ") {}"});
  }
  // The names are still compared with regard to case: only the exact two were stored, and
  // now that the three credentials are known they were posted (the log never shows them).
  std::vector<testkit::RecordedRequest> posts = fake.requests();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body,
            "{\n  \"SerialNumber\": \"s3cr3t\",\n  \"Password\": \"s3cr3t\",\n"
            "  \"PinCode\": \"s3cr3t\"\n}");
}

TEST_F(FiscalRegistrarTest, LogAboveTheLimitMovesToATimeStampedName) {
  fake.Set("GET", "/api/v1/version", RestFake::Ok(R"("1.2.5")"));
  MakeFileOfSize(LogFile(), driver::kMaxSizeLogFile + 1);
  EXPECT_EQ(TextOf(Call(u"GetVersion").ret), "1.2.5");
  std::vector<fs::path> rotated;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path() != LogFile()) rotated.push_back(entry.path());
  }
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_TRUE(std::regex_match(rotated[0].filename().string(),
                               std::regex(R"(TolvenaAPI\.log_\d{8}_\d{6})")))
      << rotated[0];
  EXPECT_EQ(fs::file_size(rotated[0]), static_cast<uintmax_t>(driver::kMaxSizeLogFile) + 1u);
  EXPECT_EQ(Log(), (std::vector<std::string>{"GetVersion {", "1.2.5", "}"}));
}

TEST_F(FiscalRegistrarTest, AFailedRotationKeepsTheLiveLog) {
  fake.Set("GET", "/api/v1/version", RestFake::Ok(R"("1.2.5")"));
  MakeFileOfSize(LogFile(), driver::kMaxSizeLogFile + 1);
  // Non-empty folders in every rotated name of the next minute make each rename fail.
  std::time_t now = std::time(nullptr);
  for (std::time_t t = now - 1; t < now + 60; ++t) {
    fs::create_directories(dir.path() / RotatedName(t) / "busy");
  }
  EXPECT_EQ(TextOf(Call(u"GetVersion").ret), "1.2.5");
  EXPECT_GT(fs::file_size(LogFile()), static_cast<uintmax_t>(driver::kMaxSizeLogFile) + 1u);
  std::ifstream in(LogFile(), std::ios::binary);
  char first[3];
  in.read(first, 3);
  EXPECT_EQ(std::string(first, 3), "old");
  in.seekg(-4, std::ios::end);
  char last[4];
  in.read(last, 4);
  EXPECT_EQ(std::string(last, 4), "| }\r");
}

}  // namespace
}  // namespace fr_test
