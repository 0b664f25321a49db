#pragma once
// A driver object made in the test process, with short waits, a recording browser and the
// test host's connection, plus a temporary log folder.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addins/driver/driver.h"
#include "testing/addin_host/addin_host.h"
#include "testing/addin_host/host_memory.h"
#include "testing/rest_fake/rest_fake.h"

namespace driver_test {

using addin_host::CallResult;
using platform::T1CVariant;
using testkit::RestFake;

inline constexpr driver::DriverKind kServiceBodyKind{
    2005, driver::RefusalReply::kServiceBody, driver::RotationSuffix::kOld, true,
    "/api/v1/status", false};
inline constexpr driver::DriverKind kPresetKind{
    2008, driver::RefusalReply::kPresetInputError, driver::RotationSuffix::kTimestamp, false,
    "/api/v1/vats", true};

class TestDriver : public driver::TDriver {
 public:
  explicit TestDriver(const driver::DriverKind& kind = kServiceBodyKind)
      : TDriver(kind, std::chrono::milliseconds(1000), "TestDriver") {
    SetBrowserLauncher(&browser);
    FConnection = &connection;
  }

  using TDriver::Frame;
  using TDriver::HttpGetPost;
  using TDriver::LogRefusal;
  using TDriver::Request;
  using TDriver::WriteLog;
  using TDriver::FIP;
  using TDriver::FLogIsEnabled;
  using TDriver::FLogPath;
  using TDriver::FPasswd;
  using TDriver::FPinCode;
  using TDriver::FPort;
  using TDriver::FSerialNumber;

  unt::Variant RunXReport() override {
    ++x_reports;
    return x_result;
  }
  unt::Variant RunZReport() override {
    ++z_reports;
    return z_result;
  }

  addin_host::HostConnection connection;
  driver::RecordingBrowserLauncher browser;
  int x_reports = 0, z_reports = 0;
  bool x_result = true, z_result = true;
};

// A temporary folder removed at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "driver_test.XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The log's lines without their time stamps ("DD.MM.YYYY hh:mm:ss| "), split at CR.
std::vector<std::string> LogLines(const std::filesystem::path& file);

// An add-in library loaded by the test host, its object attached, logging into a temporary
// folder and pointed at a REST fake (the four SetParameter calls post nothing).
class AddinTest : public ::testing::Test {
 protected:
  // `library` is the add-in's path, `log_name` its log file's name ("<internal name>.log").
  AddinTest(std::string library, std::string log_name)
      : library_(std::move(library)), log_name_(std::move(log_name)) {}
  void SetUp() override;

  // SetParameter(name, value) as the host calls it.
  void Set(const std::u16string& name, const std::u16string& value);
  // A host text record.
  platform::T1CVariant W(const std::string& text);
  addin_host::CallResult Call(const std::u16string& method,
                              std::vector<platform::T1CVariant> params = {});

  // The log file and its lines without time stamps.
  std::filesystem::path LogFile() const { return dir.path() / log_name_; }
  std::vector<std::string> Log() const;
  // The lines written after the first `from`.
  std::vector<std::string> LogSince(size_t from) const;

  testkit::RestFake fake;
  TempFolder dir;
  std::unique_ptr<addin_host::Session> s;

 private:
  std::string library_;
  std::string log_name_;
};

bool BoolOf(const platform::T1CVariant& v);   // VTYPE_BOOL word not 0; fails for another type
int32_t IntOf(const platform::T1CVariant& v);  // VTYPE_I4
std::string TextOf(const platform::T1CVariant& v);  // VTYPE_PWSTR

}  // namespace driver_test
