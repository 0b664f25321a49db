// The real program in service mode on loopback, against the fake cloud register over HTTPS and
// a TCP listener standing in for the network receipt printer.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/gofmt.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/http_client/http_client.h"
#include "testing/printer_sink/printer_sink.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace verolin {
namespace {

using namespace std::chrono_literals;
using fake_cloud::FakeCloud;
using nlohmann::json;

constexpr const char* kSerial = "600400300200";

uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::unique_ptr<FakeCloud> StartCloud() {
  FakeCloud::Options options;
  auto cloud = FakeCloud::Start(options);
  EXPECT_TRUE(cloud.ok()) << cloud.error().text();
  fake_cloud::RegisterSpec spec;
  spec.serial_number = kSerial;
  spec.password = "secret";
  spec.pin = "1234";
  (*cloud)->AddRegister(spec);
  return std::move(*cloud);
}

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud_ = StartCloud();
    ASSERT_TRUE(cloud_->WriteCaFile(dir_ / "ca.pem").ok());
    port_ = FreePort();
    WriteConfig(cloud_->BaseUrl());
    Spawn();
    http_ = std::make_unique<testkit::HttpClient>("127.0.0.1", port_);
  }

  void TearDown() override {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
    if (::waitpid(pid_, &status, WNOHANG) == 0 && !WIFEXITED(status)) {
      ADD_FAILURE() << "the service did not stop on SIGTERM";
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      return;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
  }

  // The configuration file; the service reloads it when it changes.
  void WriteConfig(const std::string& api_url) {
    std::string conf = dir_ / "ecrTolvenaDriver/conf";
    std::filesystem::create_directories(conf);
    testing::WriteFile(conf + "/production.yaml", Sprintf(R"(api:
    url: %s
ecr:
    serialnumber: "%s"
    password: secret
    pincode: "1234"
printer:
    enable: true
    type: 0
    localconnect: false
    netcon: "%s"
    printerrors: true
server:
    ip: 127.0.0.1
    port: "%d"
log:
    console: false
)", api_url, kSerial, sink_.Address(), port_));
  }

  // Polls the status route until it answers `code` (the configuration reload is asynchronous).
  json WaitForStatus(int code) {
    json status;
    for (int i = 0; i < 100; ++i) {
      status = Call("GET", "/status");
      if (status["code"] == code) break;
      std::this_thread::sleep_for(100ms);
    }
    return status;
  }

  void Spawn() {
    const char* bin = std::getenv("VEROLIN_BINARY_DIR");
    ASSERT_NE(bin, nullptr) << "run through ctest (VEROLIN_BINARY_DIR)";
    std::string program = std::string(bin) + "/bin/verolin";
    std::vector<std::string> env = {"INVOCATION_ID=e2e", "ALLUSERSPROFILE=" + dir_.path(),
                                    "VEROLIN_CA_FILE=" + (dir_ / "ca.pem"),
                                    "VEROLIN_API_KEY=" + cloud_->api_key(),
                                    "VEROLIN_SPOOL_DIR=" + (dir_ / "spool"), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    for (int i = 0; i < 300; ++i) {
      testkit::HttpClient probe("127.0.0.1", port_, 1s);
      if (probe.Send("GET", "/api/v1/version").ok()) return;
      std::this_thread::sleep_for(50ms);
    }
    FAIL() << "the service did not answer";
  }

  // Sends a request; the reply's JSON envelope.
  json Call(const std::string& method, const std::string& path, const json& body = nullptr) {
    auto reply = http_->Send(method, "/api/v1" + path, body.is_null() ? "" : body.dump());
    EXPECT_TRUE(reply.ok()) << path << ": " << reply.error().text();
    if (!reply.ok()) return nullptr;
    return json::parse(reply->body, nullptr, false);
  }
  std::vector<fake_cloud::Document> Documents() { return cloud_->FindRegister(1)->documents; }

  testing::TempDir dir_;
  std::unique_ptr<FakeCloud> cloud_;
  testkit::PrinterSink sink_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::unique_ptr<testkit::HttpClient> http_;
};

json Item(const std::string& name, double price, double quantity = 1) {
  return {{"name", name}, {"price", price}, {"quantity", quantity}, {"tax", 12}};
}

TEST_F(Service, WholeReceiptIsRegisteredAndPrinted) {
  json opened = Call("POST", "/ticket/open", {{"ticket_type", "sale"}});
  ASSERT_EQ(opened["code"], 200) << opened.dump();
  EXPECT_EQ(opened["data"]["document"], 1);
  EXPECT_EQ(Call("POST", "/ticket/addItem", Item("Хлеб", 150, 2))["code"], 200);
  EXPECT_EQ(Call("POST", "/ticket/addItem", Item("Молоко", 99.5))["code"], 200);
  json closed = Call("POST", "/ticket/close", {{"cash", 400}});
  ASSERT_EQ(closed["code"], 200) << closed.dump();
  std::string sign = closed["data"]["fiscal_sign"];
  EXPECT_FALSE(sign.empty());
  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_EQ(Documents()[0].kind, "ticket");
  // The receipt is gone: closing again is refused and registers nothing.
  EXPECT_EQ(Call("POST", "/ticket/close", {{"cash", 400}})["code"], 400);
  EXPECT_EQ(Documents().size(), 1u);
}

TEST_F(Service, ShiftReportAndClose) {
  Call("POST", "/ticket/open", {{"ticket_type", "sale"}});
  Call("POST", "/ticket/addItem", Item("Чай", 500));
  ASSERT_EQ(Call("POST", "/ticket/close", {{"card", 500}})["code"], 200);
  json report = Call("GET", "/shift/report/x");
  EXPECT_EQ(report["code"], 200) << report.dump();
  json closed = Call("GET", "/shift/close");
  EXPECT_EQ(closed["code"], 200) << closed.dump();
  EXPECT_FALSE(cloud_->FindRegister(1)->shift_open);
}

TEST_F(Service, CashInAndOut) {
  EXPECT_EQ(Call("POST", "/cashInOut", {{"cash", 100}})["code"], 200);
  EXPECT_EQ(Call("POST", "/cashInOut", {{"cash", -50.5}})["code"], 200);
  EXPECT_EQ(Call("POST", "/cashInOut", {{"cash", 0}})["error"], "ошибочное значение: 0");
  auto docs = Documents();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].kind, "cash");
  EXPECT_EQ(docs[1].kind, "cash");
}

TEST_F(Service, RefusedReceiptStaysOpen) {
  Call("POST", "/ticket/open", {{"ticket_type", "sale"}});
  Call("POST", "/ticket/addItem", Item("Сыр", 300));
  EXPECT_EQ(Call("POST", "/ticket/close", {{"cash", 10}})["code"], 400);
  cloud_->AddFault(fake_cloud::Route::kTicket,
                   fake_cloud::Fault::Reply(400, R"({"code":"SHIFT_EXPIRED","message":"shift expired"})"));
  json refused = Call("POST", "/ticket/close", {{"cash", 300}});
  EXPECT_EQ(refused["code"], 400) << refused.dump();
  EXPECT_TRUE(Documents().empty());
  json last = Call("GET", "/lastError");
  EXPECT_EQ(last["data"], refused["error"]);
  EXPECT_EQ(Call("POST", "/ticket/close", {{"cash", 300}})["code"], 200);
  EXPECT_EQ(Documents().size(), 1u);
}

TEST_F(Service, UnreachableCloudGivesAClearErrorAndKeepsTheReceipt) {
  Call("POST", "/ticket/open", {{"ticket_type", "sale"}});
  Call("POST", "/ticket/addItem", Item("Кофе", 700));
  WriteConfig(Sprintf("https://127.0.0.1:%d/partner/api", FreePort()));  // nobody listens there
  json status = WaitForStatus(400);
  EXPECT_EQ(status["code"], 400);
  EXPECT_EQ(status["error"].get<std::string>().rfind("{DRV}", 0), 0u) << status.dump();
  json failed = Call("POST", "/ticket/close", {{"cash", 700}});
  EXPECT_EQ(failed["code"], 400);
  EXPECT_EQ(failed["error"].get<std::string>().rfind("{DRV}", 0), 0u) << failed.dump();

  WriteConfig(cloud_->BaseUrl());  // the cloud is back
  EXPECT_EQ(WaitForStatus(200)["code"], 200);
  json closed = Call("POST", "/ticket/close", {{"cash", 700}});
  EXPECT_EQ(closed["code"], 200) << closed.dump();
  EXPECT_EQ(Documents().size(), 1u);
}

}  // namespace
}  // namespace verolin
