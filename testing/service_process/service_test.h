#pragma once
// The fixture of the x64 end-to-end tests: the in-process fake cloud with one register, a TCP
// printer sink, and the real verolin program configured against both on loopback.
//
//   class Receipts : public verolin::testkit::ServiceTest {};
//   TEST_F(Receipts, Close) { EXPECT_EQ(Call("POST", "/ticket/close", {{"cash", 1}})["code"], 400); }

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_cloud/fake_cloud.h"
#include "testing/http_client/http_client.h"
#include "testing/loopback_port.h"
#include "testing/service_process/escpos_reader.h"
#include "testing/printer_sink/printer_sink.h"
#include "testing/service_process/service_process.h"
#include "testing/temp_dir.h"

namespace verolin::testkit {

class ServiceTest : public ::testing::Test {
 protected:
  using Json = nlohmann::json;

  // Starts the cloud (register 1: serial 600400300200, password "secret", PIN "1234"), writes
  // Config(cloud base URL) and starts the service; a failure fails the test.
  void SetUp() override;
  // Stops the service and expects exit code 0.
  void TearDown() override;

  // The configuration the service runs with; override to change it (Reconfigure uses it too).
  virtual LoopbackServiceConfig Config(const std::string& api_url) const;
  // More "NAME=value" entries for the service's environment; override to add some.
  virtual std::vector<std::string> ExtraEnvironment() const { return {}; }
  // The soft RLIMIT_STACK the service starts with; none: the test's own. Override to change it.
  virtual std::optional<rlim_t> StackLimit() const { return std::nullopt; }
  // The RLIMIT_NOFILE (soft and hard) the service starts with; none: the test's own.
  virtual std::optional<rlim_t> OpenFilesLimit() const { return std::nullopt; }
  // Writes Config and starts the service (again, after it ended); a failure fails the test.
  void StartService();
  // How StartService runs the program.
  ServiceProcess::Options ServiceOptions() const;
  // Rewrites the configuration for another cloud address; the service reloads it.
  void Reconfigure(const std::string& api_url);

  // Sends a request to /api/v1<path> (a JSON body unless null); the reply's JSON envelope, or
  // null (and a test failure) when there was no reply.
  Json Call(const std::string& method, const std::string& path, const Json& body = nullptr);
  // Reconfigure, then waits (about 10 s at most) until GET /settings shows `api_url`. The reload
  // is asynchronous: a call running meanwhile may use the old address and the new one in turn;
  // the calls made after this returns use only the new one.
  void UseCloud(const std::string& api_url);
  // The bytes of the next job the printer sink received (waits up to 30 s); "" and a test
  // failure when none came.
  std::string NextPrintedJob();
  // The documents register 1 holds at the cloud.
  std::vector<fake_cloud::Document> Documents() const;

  testing::TempDir dir_;
  std::unique_ptr<fake_cloud::FakeCloud> cloud_;
  PrinterSink sink_;
  LoopbackPort service_port_;  // held for the service while the test runs
  const uint16_t port_ = service_port_.port();
  std::unique_ptr<ServiceProcess> service_;
  std::unique_ptr<HttpClient> http_;
};

}  // namespace verolin::testkit
