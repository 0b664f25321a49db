#pragma once
// The whole chain an add-in talks to in the end-to-end tests: the real `verolin` program on a
// loopback port, the `fake-cloud` program as its cloud register, and a printer sink as its
// network receipt printer. Both programs are the x64 builds, started as child processes
// (testing/service_process), so the x86 test host uses them too. What the cloud registered is
// read through its admin routes with the curl program (no TLS library in the test process).
//
//   addin_e2e::ServiceStack stack;
//   ASSERT_EQ(stack.Start(), "");
//   ... SetParameter("Port", stack.port_text()) and drive the add-in ...
//   nlohmann::json cr = stack.Register();   // shift and documents at the cloud

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/loopback_port.h"
#include "testing/printer_sink/printer_sink.h"
#include "testing/service_process/fake_cloud_process.h"
#include "testing/service_process/service_process.h"
#include "testing/temp_dir.h"

namespace addin_e2e {

using Json = nlohmann::json;

class ServiceStack {
 public:
  ServiceStack() = default;
  // Stops the service (expecting a clean exit on SIGTERM), then the cloud.
  ~ServiceStack();
  ServiceStack(const ServiceStack&) = delete;
  ServiceStack& operator=(const ServiceStack&) = delete;

  // True when the x64 programs verolin and fake-cloud are built.
  static bool ProgramsBuilt();

  // Starts the cloud with one register, then the service pointed at it and at the printer
  // sink; "" when the service answers, else what went wrong.
  std::string Start();

  // The service's port as the add-ins' Port setting takes it.
  std::string port_text() const { return std::to_string(service_->port()); }

  // The register as the cloud's admin route shows it: shift number and state, documents.
  Json Register();
  // Every partner-API call the cloud received, in order ("method", "target", "status", ...).
  Json Requests();
  // Makes the cloud answer the next call of a route with a fault (see fake_cloud/admin.h).
  void AddFault(const Json& fault);

  verolin::testkit::PrinterSink& printer() { return printer_; }

 private:
  // A request to the cloud's /admin/<path>; its JSON reply, or null and a test failure.
  Json Admin(const std::string& method, const std::string& path, const Json* body = nullptr);

  verolin::testing::TempDir dir_;
  verolin::testkit::PrinterSink printer_;
  verolin::testkit::LoopbackPort service_port_;  // held for the service while the stack runs
  std::unique_ptr<verolin::testkit::FakeCloudProcess> cloud_;
  std::unique_ptr<verolin::testkit::ServiceProcess> service_;
};

}  // namespace addin_e2e
