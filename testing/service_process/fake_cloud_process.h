#pragma once
// The `fake-cloud` program as a child process, for tests that cannot link the in-process fake
// cloud (the x86 add-in tests). Plain POSIX and the standard library.
//
//   auto cloud = testkit::FakeCloudProcess::Start({.program = testkit::BuiltProgram("fake-cloud"),
//                                                  .cert_dir = dir.path(),
//                                                  .registers = {"600400300200:secret:1234"}});
//   service env: "VEROLIN_CA_FILE=" + (*cloud)->ca_file(), "VEROLIN_API_KEY=" + (*cloud)->api_key()
//   configuration: api.url = (*cloud)->base_url()

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "testing/service_process/service_process.h"

namespace verolin::testkit {

class FakeCloudProcess {
 public:
  struct Options {
    std::string program;                 // path of fake-cloud
    std::string cert_dir;                // its CA goes to <cert_dir>/ca.pem; its stderr to
                                         // <cert_dir>/fake-cloud.out
    std::string api_key;                 // "" lets the program choose one
    std::vector<std::string> registers;  // "SERIAL:PASSWORD:PIN", created at start
    uint16_t port = 0;                   // 0: a free port chosen by the program
    std::chrono::milliseconds ready_timeout = std::chrono::seconds(60);
  };

  // Spawns the program and reads its ready line (one JSON object). Fails with a clear message
  // (and the program stopped) when it cannot be spawned, ends, or prints no valid line in time.
  static Result<std::unique_ptr<FakeCloudProcess>> Start(Options options);

  // Stops the program (SIGTERM, SIGKILL after a bound).
  ~FakeCloudProcess();
  FakeCloudProcess(const FakeCloudProcess&) = delete;
  FakeCloudProcess& operator=(const FakeCloudProcess&) = delete;

  pid_t pid() const { return pid_; }
  uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>/partner/api": the service's api.url.
  const std::string& base_url() const { return base_url_; }
  const std::string& api_key() const { return api_key_; }
  const std::string& ca_file() const { return ca_file_; }
  // The register ids the program gave, in the order of Options::registers.
  const std::vector<int64_t>& register_ids() const { return register_ids_; }
  // The ready line as printed.
  const std::string& ready_line() const { return ready_line_; }

  // SIGTERM, then waits up to `bound` (SIGKILL after that). Calling it again returns the first
  // result.
  ExitStatus Stop(std::chrono::milliseconds bound = std::chrono::seconds(10));

 private:
  FakeCloudProcess() = default;

  pid_t pid_ = -1;
  int stdout_fd_ = -1;  // kept open: closing it could end the program by SIGPIPE
  bool reaped_ = false;
  ExitStatus status_;
  uint16_t port_ = 0;
  std::string base_url_, api_key_, ca_file_, ready_line_;
  std::vector<int64_t> register_ids_;
};

}  // namespace verolin::testkit
