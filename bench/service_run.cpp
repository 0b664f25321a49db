/*
 * Starts the service program as a child process inside a fresh temporary folder, and reads memory
 * and CPU time by pid for the benchmark. Start creates the folder, writes the CA file and a
 * loopback configuration on the port held by port_, then launches the program with environment
 * variables pointing into that folder. The destructor stops the process before it deletes the
 * folder. ResidentKiB, CpuMillis and ThreadCpuMillis report 0 when their source cannot be read.
 */
#include "bench/service_run.h"

#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>

#include "common/gofmt.h"

namespace verolin::bench {

Result<std::unique_ptr<ServiceRun>> ServiceRun::Start(const ServiceSetup& setup) {
  std::unique_ptr<ServiceRun> run(new ServiceRun);
  std::string pattern = (std::filesystem::temp_directory_path() / "verolin-bench-XXXXXX").string();
  // mkdtemp overwrites the trailing XXXXXX in place, so pattern then holds the path of the created
  // folder; data() gives a writable buffer since C++17.
  if (::mkdtemp(pattern.data()) == nullptr) return Error::New("mkdtemp failed");
  run->folder_ = pattern;
  const std::string ca_file = run->folder_ + "/ca.pem";
  std::ofstream(ca_file, std::ios::binary) << setup.ca_pem;

  testkit::LoopbackServiceConfig config;
  config.api_url = setup.api_url;
  config.serial_number = setup.serial_number;
  config.password = setup.password;
  config.pin = setup.pin;
  config.port = run->port_.port();
  // A port of 0 means port_ holds none; returning here destroys run, and its destructor removes
  // the folder already made.
  if (config.port == 0) return Error::New("no loopback port could be bound for the service");
  config.printer_enable = false;
  if (Error err = testkit::WriteServiceConfig(run->folder_, testkit::LoopbackServiceYaml(config))) return err;

  auto process = testkit::ServiceProcess::Start(
      {.program = setup.program,
       .data_dir = run->folder_,
       .port = config.port,
       .env = {"VEROLIN_CA_FILE=" + ca_file, "VEROLIN_API_KEY=" + setup.api_key,
               "VEROLIN_SPOOL_DIR=" + run->folder_ + "/spool"}});
  if (!process.ok()) return process.error();
  run->process_ = std::move(*process);
  return run;
}

ServiceRun::~ServiceRun() {
  // Resetting process_ first stops the program before its data folder is deleted under it; the
  // error_code overload keeps remove_all from throwing out of the destructor.
  process_.reset();
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

long ResidentKiB(pid_t pid) {
  std::ifstream in(Sprintf("/proc/%d/status", pid));
  std::string line;
  while (std::getline(in, line)) {
    // rfind at position 0 matches only at the start of a line; atol skips the blanks after the
    // label and stops at " kB", so "VmRSS:   10240 kB" gives 10240.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

namespace {

double Millis(clockid_t clock) {
  timespec ts{};
  if (::clock_gettime(clock, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

double CpuMillis(pid_t pid) {
  // The process's CPU clock counts in nanoseconds, threads that have ended included; the
  // utime and stime of /proc/PID/stat count in clock ticks of 10 ms.
  clockid_t clock;
  // When no CPU clock can be had for the pid, for example once the process is gone, the result is
  // 0.
  if (::clock_getcpuclockid(pid, &clock) != 0) return 0;
  return Millis(clock);
}

double ThreadCpuMillis() { return Millis(CLOCK_THREAD_CPUTIME_ID); }

}  // namespace verolin::bench
