// The real service when its own machine misbehaves: the configuration file damaged or removed
// under it, the disk full when the settings are saved, a stop request in the middle of a
// receipt.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <future>

#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

using namespace std::chrono_literals;

class HostFaults : public testkit::ServiceTest {
 protected:
  void SetUp() override {
    // A file size limit must fail the write, not kill the service; the ignored signal is
    // inherited by the service process.
    ::signal(SIGXFSZ, SIG_IGN);
    ServiceTest::SetUp();
  }

  std::string ConfigPath() const { return testkit::ServiceConfigPath(dir_.path()); }
  std::string ConfigFolder() const { return std::filesystem::path(ConfigPath()).parent_path(); }

  // The service's own log file (the only *.log below the data folder).
  std::string Log() const {
    for (const auto& [path, content] : FilesBelow(dir_.path())) {
      if (path.ends_with(".log")) return content;
    }
    return "";
  }

  // Waits until the log holds `text`; whether it came.
  bool LogSays(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // A whole receipt goes through: the settings the service runs with still work.
  void ReceiptGoesThrough(const std::string& name) {
    ASSERT_EQ(Call("POST", "/ticket/open", {{"ticket_type", "sale"}})["code"], 200);
    ASSERT_EQ(Call("POST", "/ticket/addItem", Item(name, 100))["code"], 200);
    Json closed = Call("POST", "/ticket/close", {{"cash", 100}});
    EXPECT_EQ(closed["code"], 200) << closed.dump();
  }

  // The names in the configuration folder other than the file itself (temporary files).
  std::vector<std::string> StrayFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ConfigFolder())) {
      if (entry.path() != ConfigPath()) names.push_back(entry.path().filename());
    }
    return names;
  }

  void SetFileSizeLimit(rlim_t bytes) {
    rlimit limit{bytes, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(service_->pid(), RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
  }
};

// Damage to the file is seen by the watcher; each time the service keeps the settings in force,
// says so in its log and goes on registering receipts.
TEST_F(HostFaults, DamagedOrRemovedConfigurationKeepsTheSettings) {
  const std::string good = testing::ReadFile(ConfigPath());
  const std::string serial = Call("GET", "/settings")["data"]["Ecr"]["SerialNumber"];
  ASSERT_EQ(serial, "600400300200");
  size_t cut_in_quotes = good.find(serial) + 4;
  size_t after_api = good.find("ecr:");
  ASSERT_NE(after_api, std::string::npos);
  struct Case {
    const char* name;
    std::string content;  // written in place, as an editor without atomic saves does
    const char* log;      // what the log must say
  };
  const Case cases[] = {
      {"written half-way, cut inside a quoted value", good.substr(0, cut_in_quotes), "error reading config file"},
      {"unreadable bytes", std::string("\0\xff\xfe:\n\t- [", 7), "error reading config file"},
      // What a cut at a line leaves is read; the settings it lacks stay as they were.
      {"written half-way, cut at a line", good.substr(0, after_api), "config file changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t log_before = Log().size();
    testing::WriteFile(ConfigPath(), c.content);
    bool said = false;
    for (int i = 0; i < 100 && !said; ++i) {
      said = Log().find(c.log, log_before) != std::string::npos;
      if (!said) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(said) << "the log does not say \"" << c.log << "\"";
    Json settings = Call("GET", "/settings")["data"];
    EXPECT_EQ(settings["Ecr"]["SerialNumber"], serial);
    EXPECT_EQ(settings["Printer"]["NetCon"], sink_.Address());
    ReceiptGoesThrough(c.name);
  }

  std::filesystem::remove(ConfigPath());
  EXPECT_TRUE(LogSays("config file removed"));
  EXPECT_EQ(Call("GET", "/settings")["data"]["Ecr"]["SerialNumber"], serial);
  ReceiptGoesThrough("file removed");
  EXPECT_EQ(Documents().size(), 4u);
}

// A full disk (here a file size limit on the service process) at the settings calls: the caller
// gets the file system's error, the file on disk stays whole and no temporary file is left.
TEST_F(HostFaults, FullDiskAtSaveFileReachesTheCallerAndKeepsTheOldFile) {
  const std::string before = testing::ReadFile(ConfigPath());
  SetFileSizeLimit(64);
  Json ecr = Call("POST", "/settings", {{"SerialNumber", "600400300200"}, {"Password", "secret"}, {"PinCode", "9876"}});
  Json printer = Call("GET", "/settings/printer/off");
  SetFileSizeLimit(RLIM_INFINITY);
  for (const Json& reply : {ecr, printer}) {
    EXPECT_EQ(reply["code"], 400) << reply.dump();
    EXPECT_NE(reply.value("error", "").find("file too large"), std::string::npos) << reply.dump();
  }
  EXPECT_EQ(testing::ReadFile(ConfigPath()), before);
  EXPECT_TRUE(StrayFiles().empty()) << StrayFiles().front();

  // With room again the next save goes through and the service carries on.
  Json saved = Call("POST", "/settings", {{"SerialNumber", "600400300200"}, {"Password", "secret"}, {"PinCode", "1234"}});
  EXPECT_EQ(saved["code"], 200) << saved.dump();
  EXPECT_EQ(Call("GET", "/settings/printer/on")["code"], 200);
  EXPECT_NE(testing::ReadFile(ConfigPath()).find("pincode: \"1234\""), std::string::npos);
  ReceiptGoesThrough("after the full disk");
}

// SIGTERM while a receipt's registration is on its way to the cloud: the reply being made is
// finished and sent, the service exits cleanly, and the receipt is registered once.
TEST_F(HostFaults, StopDuringARegistrationFinishesItAndExitsCleanly) {
  const std::string config_before = testing::ReadFile(ConfigPath());
  ASSERT_EQ(Call("POST", "/ticket/open", {{"ticket_type", "sale"}})["code"], 200);
  ASSERT_EQ(Call("POST", "/ticket/addItem", Item("in flight", 100))["code"], 200);
  cloud_->AddFault(fake_cloud::Route::kTicket, fake_cloud::Fault::Delay(3s));
  auto closing = std::async(std::launch::async, [&] { return Call("POST", "/ticket/close", {{"cash", 100}}); });
  for (int i = 0; i < 100 && Documents().empty(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(Documents().size(), 1u) << "the registration did not reach the cloud";

  testkit::ExitStatus status = service_->Stop();
  EXPECT_TRUE(status.clean()) << status.text() << "\n" << service_->Output();
  Json closed = closing.get();
  EXPECT_EQ(closed["code"], 200) << closed.dump();
  EXPECT_EQ(Documents().size(), 1u);
  EXPECT_EQ(testing::ReadFile(ConfigPath()), config_before);
  EXPECT_TRUE(StrayFiles().empty());
  std::string log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n') << "the log ends in a torn line";
}

// SIGTERM with a receipt open and nothing in flight: a clean exit, and nothing is registered (a
// restart forgets the open receipt).
TEST_F(HostFaults, StopWithAnOpenReceiptRegistersNothing) {
  ASSERT_EQ(Call("POST", "/ticket/open", {{"ticket_type", "sale"}})["code"], 200);
  ASSERT_EQ(Call("POST", "/ticket/addItem", Item("left open", 100))["code"], 200);
  testkit::ExitStatus status = service_->Stop();
  EXPECT_TRUE(status.clean()) << status.text() << "\n" << service_->Output();
  EXPECT_TRUE(Documents().empty());
  EXPECT_TRUE(StrayFiles().empty());
}

}  // namespace
}  // namespace verolin::system_test
