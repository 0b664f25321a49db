/*
 * Fixture that runs each test against a real verolin child wired to an in-process fake cloud and a
 * printer sink. SetUp starts the cloud, adds a register with the same serial number, password and
 * PIN that Config writes, writes the CA file, then StartService writes the YAML and spawns the
 * service with the options from ServiceOptions. Calls go through HttpClient to /api/v1, printed
 * jobs come from the sink, and TearDown expects the service to stop cleanly.
 */
#include "testing/service_process/service_test.h"

#include <thread>

namespace verolin::testkit {

using namespace std::chrono_literals;

void ServiceTest::SetUp() {
  auto cloud = fake_cloud::FakeCloud::Start({});
  ASSERT_TRUE(cloud.ok()) << cloud.error().text();
  cloud_ = std::move(*cloud);
  LoopbackServiceConfig config = Config(cloud_->BaseUrl());
  fake_cloud::RegisterSpec spec;
  spec.serial_number = config.serial_number;
  spec.password = config.password;
  spec.pin = config.pin;
  cloud_->AddRegister(spec);
  // Must precede StartService, because the service's environment names this CA file.
  ASSERT_TRUE(cloud_->WriteCaFile(dir_ / "ca.pem").ok());
  StartService();
}

void ServiceTest::StartService() {
  ASSERT_NE(port_, 0);
  ASSERT_TRUE(WriteServiceConfig(dir_.path(), LoopbackServiceYaml(Config(cloud_->BaseUrl()))).ok());
  auto service = ServiceProcess::Start(ServiceOptions());
  ASSERT_TRUE(service.ok()) << service.error().text();
  service_ = std::move(*service);
  http_ = std::make_unique<HttpClient>("127.0.0.1", port_);
}

ServiceProcess::Options ServiceTest::ServiceOptions() const {
  ServiceProcess::Options options;
  options.program = BuiltProgram("verolin");
  options.data_dir = dir_.path();
  options.port = port_;
  options.env = {"VEROLIN_CA_FILE=" + (dir_ / "ca.pem"), "VEROLIN_API_KEY=" + cloud_->api_key(),
                 "VEROLIN_SPOOL_DIR=" + (dir_ / "spool")};
  // ExtraEnvironment, StackLimit and OpenFilesLimit let a test vary the child's environment and
  // limits.
  for (std::string& entry : ExtraEnvironment()) options.env.push_back(std::move(entry));
  options.stack_limit = StackLimit();
  options.open_files = OpenFilesLimit();
  return options;
}

void ServiceTest::TearDown() {
  // When SetUp failed before the service started there is nothing to stop.
  if (!service_) return;
  ExitStatus status = service_->Stop();
  EXPECT_TRUE(status.clean()) << "verolin: " << status.text() << "\n" << service_->Output();
}

LoopbackServiceConfig ServiceTest::Config(const std::string& api_url) const {
  LoopbackServiceConfig config;
  config.api_url = api_url;
  config.port = port_;
  config.printer_netcon = sink_.Address();
  return config;
}

void ServiceTest::Reconfigure(const std::string& api_url) {
  Error err = service_->Reconfigure(LoopbackServiceYaml(Config(api_url)));
  EXPECT_TRUE(err.ok()) << err.text();
}

ServiceTest::Json ServiceTest::Call(const std::string& method, const std::string& path, const Json& body) {
  // A null body is sent as an empty string rather than "null".
  auto reply = http_->Send(method, "/api/v1" + path, body.is_null() ? "" : body.dump());
  EXPECT_TRUE(reply.ok()) << path << ": " << reply.error().text();
  if (!reply.ok()) return nullptr;
  // Parsing without exceptions turns a non-JSON reply into a discarded value, and indexing it
  // fails the comparisons in callers.
  return Json::parse(reply->body, nullptr, false);
}

void ServiceTest::UseCloud(const std::string& api_url) {
  Reconfigure(api_url);
  // The service reloads the file on its own, so settings are polled up to 100 times at 100 ms
  // (about 10 s) until they report the new URL.
  for (int i = 0; i < 100 && Call("GET", "/settings")["data"]["Api"]["Url"] != api_url; ++i) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(Call("GET", "/settings")["data"]["Api"]["Url"], api_url);
}

std::string ServiceTest::NextPrintedJob() {
  std::optional<std::string> job = sink_.WaitForJob(30s);
  EXPECT_TRUE(job.has_value()) << "nothing was printed";
  return job.value_or("");
}

std::vector<fake_cloud::Document> ServiceTest::Documents() const {
  // An empty list when the cloud has no register with id 1.
  auto view = cloud_->FindRegister(1);
  return view ? view->documents : std::vector<fake_cloud::Document>{};
}

}  // namespace verolin::testkit
