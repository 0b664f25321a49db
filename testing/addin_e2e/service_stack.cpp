/*
 * Brings up the test chain and tears it down. It starts a fake cloud with one register whose
 * credentials come from the default loopback service config. It then starts the verolin service
 * pointed at that cloud, a reserved loopback port and the printer sink, with its config and spool
 * in the stack's temporary directory. Admin queries and faults reach the cloud's admin routes
 * through the curl program. The destructor stops the service before the cloud.
 */
#include "testing/addin_e2e/service_stack.h"

#include <gtest/gtest.h>

#include "testing/service_process/child_io.h"

namespace addin_e2e {
namespace {

using namespace std::chrono_literals;
using verolin::testkit::BuiltProgram;

// Bounds of a curl call to the cloud's admin routes (the machine may be busy).
constexpr auto kAdminWait = 20s;

}  // namespace

ServiceStack::~ServiceStack() {
  // The service stops first, while its cloud is still up; an unclean exit on SIGTERM fails the
  // test and prints the service's output.
  if (service_) {
    verolin::testkit::ExitStatus status = service_->Stop();
    EXPECT_TRUE(status.clean()) << "the service on SIGTERM: " << status.text() << "\n" << service_->Output();
  }
  if (cloud_) cloud_->Stop();
}

bool ServiceStack::ProgramsBuilt() {
  return !BuiltProgram("verolin").empty() && !BuiltProgram("fake-cloud").empty();
}

std::string ServiceStack::Start() {
  verolin::testkit::LoopbackServiceConfig config;
  verolin::testkit::FakeCloudProcess::Options cloud_options;
  cloud_options.program = BuiltProgram("fake-cloud");
  cloud_options.cert_dir = dir_.path();
  // The register entry joins serial number, password and PIN with colons, taken from the same
  // config the service is written with, so both sides hold the same credentials.
  cloud_options.registers = {config.serial_number + ":" + config.password + ":" + config.pin};
  auto cloud = verolin::testkit::FakeCloudProcess::Start(cloud_options);
  if (!cloud.ok()) return cloud.error().message();
  // The cloud must be running before the service config is written, because the config's api_url
  // is the cloud's base URL.
  cloud_ = std::move(*cloud);

  config.api_url = cloud_->base_url();
  config.port = service_port_.port();
  if (config.port == 0) return "no loopback port could be bound for the service";
  config.printer_netcon = printer_.Address();
  if (verolin::Error err = verolin::testkit::WriteServiceConfig(dir_.path(), LoopbackServiceYaml(config))) {
    return err.message();
  }
  verolin::testkit::ServiceProcess::Options service_options;
  service_options.program = BuiltProgram("verolin");
  service_options.data_dir = dir_.path();
  service_options.port = config.port;
  // The service gets the fake cloud's CA file, its API key and the spool directory through its
  // environment.
  service_options.env = {"VEROLIN_CA_FILE=" + cloud_->ca_file(), "VEROLIN_API_KEY=" + cloud_->api_key(),
                         "VEROLIN_SPOOL_DIR=" + (dir_ / "spool")};
  auto service = verolin::testkit::ServiceProcess::Start(service_options);
  if (!service.ok()) return service.error().message();
  service_ = std::move(*service);
  return "";
}

Json ServiceStack::Admin(const std::string& method, const std::string& path, const Json* body) {
  // --noproxy "*" keeps proxy settings away from loopback traffic, --fail-with-body makes HTTP
  // errors fail the run but keeps the body, and --max-time 15 ends inside the 20 s kAdminWait.
  std::vector<std::string> argv = {"/usr/bin/curl", "-sS",  "--fail-with-body", "--noproxy",
                                   "*",             "--max-time", "15",        "--cacert",
                                   cloud_->ca_file(), "-X",   method};
  if (body) argv.insert(argv.end(), {"-H", "Content-Type: application/json", "--data-binary", body->dump()});
  argv.push_back("https://127.0.0.1:" + std::to_string(cloud_->port()) + "/admin/" + path);
  auto out = verolin::testkit::RunToEnd(argv, {"PATH=/usr/bin:/bin"}, dir_ / "curl.err", kAdminWait);
  if (!out.ok()) {
    ADD_FAILURE() << "admin " << method << " " << path << ": " << out.error().message();
    // Null goes back to callers that read the reply; the test is already marked as failed.
    return nullptr;
  }
  // Parsing without exceptions: bad JSON gives a discarded value, which is still returned after
  // the failure is added.
  Json reply = Json::parse(*out, nullptr, false);
  if (reply.is_discarded()) ADD_FAILURE() << "admin " << method << " " << path << ": not JSON: " << *out;
  return reply;
}

Json ServiceStack::Register() { return Admin("GET", "registers/1"); }

Json ServiceStack::Requests() { return Admin("GET", "requests"); }

// The reply is dropped; a failed POST is still reported by ADD_FAILURE inside Admin.
void ServiceStack::AddFault(const Json& fault) { Admin("POST", "faults", &fault); }

}  // namespace addin_e2e
