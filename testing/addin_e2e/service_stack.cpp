#include "testing/addin_e2e/service_stack.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace addin_e2e {
namespace {

using namespace std::chrono_literals;

// Generous: the machine may be busy with parallel tests and the x86 host runs under qemu.
constexpr auto kStartWait = 30s;
constexpr auto kStopWait = 15s;
constexpr auto kAdminWait = 20s;

uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// True when a plain GET of `path` on the loopback port answers 200 within a second.
bool Answers200(uint16_t port, const std::string& path) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      pollfd p{fd, POLLIN, 0};
      char head[16] = {};
      if (::poll(&p, 1, 1000) == 1 && ::recv(fd, head, sizeof head - 1, 0) >= 12) {
        ok = std::string(head).rfind("HTTP/1.1 200", 0) == 0;
      }
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

ServiceStack::ServiceStack() {
  std::string pattern = ::testing::TempDir() + "addin-e2e-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  dir_ = pattern;
}

ServiceStack::~ServiceStack() {
  if (service_) {
    std::optional<int> status = service_->Stop(kStopWait);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "the service did not end cleanly on SIGTERM (wait status " << status.value_or(-1) << ")";
  }
  if (cloud_) cloud_->Stop(kStopWait);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string ServiceStack::ProgramsDir() {
  std::string dir = VEROLIN_PROGRAMS_DIR;
  if (::access((dir + "/verolin").c_str(), X_OK) != 0 || ::access((dir + "/fake-cloud").c_str(), X_OK) != 0) {
    return "";
  }
  return dir;
}

std::string ServiceStack::Start() {
  std::string programs = ProgramsDir();
  if (programs.empty()) return std::string("verolin and fake-cloud are not built in ") + VEROLIN_PROGRAMS_DIR;
  std::string error;
  cloud_ = ChildProcess::Spawn({programs + "/fake-cloud", "--port", "0", "--cert-dir", dir_, "--register",
                                std::string(kSerialNumber) + ":secret:1234"},
                               {"PATH=/usr/bin:/bin"}, true, &error);
  if (!cloud_) return error;
  std::optional<std::string> line = cloud_->ReadLine(kStartWait);
  if (!line) return "fake-cloud gave no ready line";
  Json ready = Json::parse(*line, nullptr, false);
  if (!ready.is_object() || !ready["port"].is_number()) return "fake-cloud: unreadable ready line: " + *line;
  cloud_port_ = ready["port"].get<uint16_t>();
  cloud_base_url_ = ready["baseUrl"].get<std::string>();
  cloud_api_key_ = ready["apiKey"].get<std::string>();
  cloud_ca_ = ready["caFile"].get<std::string>();

  service_port_ = FreePort();
  if (std::string err = WriteServiceConfig(); !err.empty()) return err;
  service_ = ChildProcess::Spawn({programs + "/verolin"},
                                 {"INVOCATION_ID=addin-e2e", "ALLUSERSPROFILE=" + dir_,
                                  "VEROLIN_CA_FILE=" + cloud_ca_, "VEROLIN_API_KEY=" + cloud_api_key_,
                                  "VEROLIN_SPOOL_DIR=" + dir_ + "/spool", "PATH=/usr/bin:/bin"},
                                 false, &error);
  if (!service_) return error;
  auto deadline = std::chrono::steady_clock::now() + kStartWait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Answers200(service_port_, "/api/v1/version")) return "";
    if (!service_->Running()) {
      service_.reset();
      return "verolin ended before it answered (logs in " + dir_ + ")";
    }
    std::this_thread::sleep_for(50ms);
  }
  return "verolin did not answer on port " + port_text();
}

std::string ServiceStack::WriteServiceConfig() {
  std::string conf = dir_ + "/ecrTolvenaDriver/conf";
  std::error_code ec;
  std::filesystem::create_directories(conf, ec);
  std::ofstream out(conf + "/production.yaml", std::ios::trunc);
  out << "api:\n    url: " << cloud_base_url_ << "\n"
      << "ecr:\n    serialnumber: \"" << kSerialNumber << "\"\n    password: secret\n    pincode: \"1234\"\n"
      << "printer:\n    enable: true\n    type: 0\n    localconnect: false\n    netcon: \""
      << printer_.Address() << "\"\n    printerrors: true\n"
      << "server:\n    ip: 127.0.0.1\n    port: \"" << service_port_ << "\"\n"
      << "log:\n    console: false\n";
  out.close();
  return out ? "" : "cannot write " + conf + "/production.yaml";
}

Json ServiceStack::Admin(const std::string& method, const std::string& path, const Json* body) {
  std::vector<std::string> argv = {"/usr/bin/curl", "-sS", "--fail-with-body", "--noproxy", "*",
                                   "--max-time", "15", "--cacert", cloud_ca_, "-X", method};
  if (body) {
    argv.insert(argv.end(), {"-H", "Content-Type: application/json", "--data-binary", body->dump()});
  }
  argv.push_back("https://127.0.0.1:" + std::to_string(cloud_port_) + "/admin/" + path);
  std::string error;
  std::optional<std::string> out = RunForOutput(argv, {"PATH=/usr/bin:/bin"}, kAdminWait, &error);
  if (!out) {
    ADD_FAILURE() << "admin " << method << " " << path << ": " << error;
    return nullptr;
  }
  Json reply = Json::parse(*out, nullptr, false);
  if (reply.is_discarded()) ADD_FAILURE() << "admin " << path << ": not JSON: " << *out;
  return reply;
}

Json ServiceStack::Register() { return Admin("GET", "registers/1"); }

Json ServiceStack::Requests() { return Admin("GET", "requests"); }

void ServiceStack::AddFault(const Json& fault) { Admin("POST", "faults", &fault); }

}  // namespace addin_e2e
