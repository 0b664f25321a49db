/*
 * Starts the fake-cloud program as a child, reads the single JSON ready line it prints, and keeps
 * the port, base URL, API key, CA file and register ids it reports. Start builds the command line
 * from Options, spawns with only PATH given as environment, and routes every failure after the
 * spawn through Stop, so a failed Start leaves no child running. Stop terminates and reaps once,
 * then closes the stdout descriptor; the destructor and later calls get the stored status.
 */
#include "testing/service_process/fake_cloud_process.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "testing/service_process/child_io.h"

namespace verolin::testkit {

Result<std::unique_ptr<FakeCloudProcess>> FakeCloudProcess::Start(Options options) {
  // Checked before spawning so that a missing build gives a message naming the path rather than a
  // spawn error.
  if (options.program.empty() || ::access(options.program.c_str(), X_OK) != 0) {
    return Error::New("the fake-cloud program \"" + options.program +
                      "\" is missing (build the default preset and run through ctest)");
  }
  std::vector<std::string> argv = {options.program, "--port", std::to_string(options.port),
                                   "--cert-dir", options.cert_dir};
  // An empty key passes no flag, leaving the choice to the program.
  if (!options.api_key.empty()) argv.insert(argv.end(), {"--api-key", options.api_key});
  // Each register gets its own flag pair, e.g. two registers add four arguments in their given
  // order.
  for (const std::string& r : options.registers) argv.insert(argv.end(), {"--register", r});

  std::unique_ptr<FakeCloudProcess> cloud(new FakeCloudProcess());
  std::string output = options.cert_dir + "/fake-cloud.out";
  auto pid = SpawnChild(argv, {"PATH=/usr/bin:/bin"}, output, &cloud->stdout_fd_);
  if (!pid.ok()) return pid.error();
  cloud->pid_ = *pid;

  std::optional<std::string> line = ReadLine(cloud->stdout_fd_, options.ready_timeout);
  // Stops the child before the message is built, so its exit status (e.g. "exit code 1") appears
  // in the error; the destructor's later Stop returns that same status.
  auto fail = [&](const std::string& why) {
    ExitStatus stopped = cloud->Stop();
    return Error::New("fake-cloud " + why + " (" + stopped.text() + "); see " + output);
  };
  if (!line) return fail("printed no ready line");
  // Parsing without exceptions turns malformed text into a discarded value, which fails is_object
  // below.
  nlohmann::json ready = nlohmann::json::parse(*line, nullptr, false);
  // Every key is type-checked before any is read, so the conversions that follow do not meet a
  // wrong type.
  if (!ready.is_object() || !ready["port"].is_number_unsigned() || !ready["baseUrl"].is_string() ||
      !ready["apiKey"].is_string() || !ready["caFile"].is_string() || !ready["registers"].is_array()) {
    return fail("printed an unexpected ready line: " + *line);
  }
  cloud->ready_line_ = *line;
  cloud->port_ = ready["port"].get<uint16_t>();
  cloud->base_url_ = ready["baseUrl"];
  cloud->api_key_ = ready["apiKey"];
  cloud->ca_file_ = ready["caFile"];
  for (const auto& r : ready["registers"]) {
    // Each entry must be an object with an integer id; an empty object {} is refused as a bad
    // register.
    if (!r.is_object() || !r.contains("id") || !r.at("id").is_number_integer()) {
      return fail("printed a bad register: " + *line);
    }
    cloud->register_ids_.push_back(r.at("id").get<int64_t>());
  }
  return cloud;
}

FakeCloudProcess::~FakeCloudProcess() { Stop(); }

ExitStatus FakeCloudProcess::Stop(std::chrono::milliseconds bound) {
  // reaped_ keeps a second call from signalling a pid that may already be reused.
  if (!reaped_ && pid_ > 0) {
    status_ = TerminateChild(pid_, bound);
    reaped_ = true;
  }
  // The descriptor is closed only after the child has been reaped.
  if (stdout_fd_ >= 0) {
    ::close(stdout_fd_);
    stdout_fd_ = -1;
  }
  return status_;
}

}  // namespace verolin::testkit
