#pragma once
// The whole chain an add-in talks to in the end-to-end tests: the real `verolin` program on a
// loopback port, the `fake-cloud` program as its cloud register, and a printer sink as its
// network receipt printer. Both programs are the x64 builds, started as child processes, so
// the x86 test host uses them too. What the cloud registered is read through its admin routes
// with the curl program (no TLS library in the test process).
//
//   addin_e2e::ServiceStack stack;
//   ASSERT_EQ(stack.Start(), "");
//   ... SetParameter("Port", stack.port_text()) and drive the add-in ...
//   nlohmann::json cr = stack.Register();   // shift and documents at the cloud

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/addin_e2e/child_process.h"
#include "testing/printer_sink/printer_sink.h"

namespace addin_e2e {

using Json = nlohmann::json;

// Serial number of the one register of the fake cloud.
inline constexpr const char* kSerialNumber = "600400300200";

class ServiceStack {
 public:
  ServiceStack();
  // Stops the service (checking that it ends cleanly on SIGTERM) and the cloud.
  ~ServiceStack();
  ServiceStack(const ServiceStack&) = delete;
  ServiceStack& operator=(const ServiceStack&) = delete;

  // The folder of the x64 programs; empty when they are not built.
  static std::string ProgramsDir();

  // Starts the cloud, then the service pointed at it and at the printer sink; "" when the
  // service answers, else what went wrong.
  std::string Start();

  // The service's port as the add-ins' Port setting takes it.
  std::string port_text() const { return std::to_string(service_port_); }

  // The register as the cloud's admin route shows it: shift number and state, documents.
  Json Register();
  // Every partner-API call the cloud received, in order ("method", "target", "status", ...).
  Json Requests();
  // Makes the cloud answer the next call of a route with a fault (see fake_cloud/admin.h).
  void AddFault(const Json& fault);

  verolin::testkit::PrinterSink& printer() { return printer_; }

 private:
  Json Admin(const std::string& method, const std::string& path, const Json* body = nullptr);
  std::string WriteServiceConfig();

  std::string dir_;
  std::string cloud_base_url_;
  std::string cloud_ca_;
  std::string cloud_api_key_;
  uint16_t cloud_port_ = 0;
  uint16_t service_port_ = 0;
  verolin::testkit::PrinterSink printer_;
  std::optional<ChildProcess> cloud_;
  std::optional<ChildProcess> service_;
};

}  // namespace addin_e2e
