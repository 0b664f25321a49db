#pragma once
// The real service program as a child process in service mode on loopback, with its
// configuration and data folder in a fresh temporary folder, printing off.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "testing/loopback_port.h"
#include "testing/service_process/service_process.h"

namespace verolin::bench {

struct ServiceSetup {
  std::string program;      // path of the verolin binary
  std::string api_url;      // the cloud's base URL
  std::string api_key;      // the partner key (VEROLIN_API_KEY)
  std::string ca_pem;       // the CA the cloud's certificate is signed by
  std::string serial_number, password, pin;
};

class ServiceRun {
 public:
  // Writes the configuration, starts the program and waits until GET version answers.
  static Result<std::unique_ptr<ServiceRun>> Start(const ServiceSetup& setup);
  // Stops the program (SIGTERM, SIGKILL after a bound) and removes the folder.
  ~ServiceRun();
  ServiceRun(const ServiceRun&) = delete;
  ServiceRun& operator=(const ServiceRun&) = delete;

  uint16_t port() const { return process_->port(); }
  pid_t pid() const { return process_->pid(); }
  const std::string& folder() const { return folder_; }

 private:
  ServiceRun() = default;

  std::string folder_;
  testkit::LoopbackPort port_;  // held for the program while it runs
  std::unique_ptr<testkit::ServiceProcess> process_;
};

// The resident memory of a process (VmRSS) in KiB; 0 when it cannot be read.
long ResidentKiB(pid_t pid);
// The CPU time (user and system) a process and all its threads have used so far, in
// milliseconds; 0 when it cannot be read.
double CpuMillis(pid_t pid);
// The CPU time the calling thread has used so far, in milliseconds.
double ThreadCpuMillis();

}  // namespace verolin::bench
