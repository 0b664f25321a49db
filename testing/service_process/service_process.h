#pragma once
// The real `verolin` program as a child process of a test, in service mode on loopback.
// Plain POSIX and the standard library only, so that the x86 add-in tests (built with -m32) can
// use it as well as the x64 service tests.
//
//   std::string data = dir.path();
//   testkit::LoopbackPort port;                  // testing/loopback_port.h; held while it runs
//   testkit::WriteServiceConfig(data, yaml_text_with_server_port);
//   auto service = testkit::ServiceProcess::Start({.program = testkit::BuiltProgram("verolin"),
//                                                  .data_dir = data, .port = port.port(),
//                                                  .env = {"VEROLIN_CA_FILE=...", ...}});
//   ... talk to 127.0.0.1:port ...
//   testkit::ExitStatus status = (*service)->Stop();

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace verolin::testkit {

// The path of a program of the x64 build: $VEROLIN_BINARY_DIR/bin/<name> when it exists there,
// else $VEROLIN_SOURCE_DIR/build/bin/<name> (the x86 build makes no service programs). "" when
// neither exists (run the test through ctest, and build the default preset first).
std::string BuiltProgram(const std::string& name);

// <data_dir>/ecrTolvenaDriver/conf/production.yaml: where the service reads its configuration
// when ALLUSERSPROFILE is <data_dir>.
std::string ServiceConfigPath(const std::string& data_dir);

// Writes `yaml` as the service's configuration file, creating its folders. The text is written
// to a temporary file and renamed into place, so that a running service (which reloads the file
// when it changes) never reads half of it.
Error WriteServiceConfig(const std::string& data_dir, const std::string& yaml);

// The usual configuration of a test service on loopback.
struct LoopbackServiceConfig {
  std::string api_url;                 // the cloud's base URL ("https://127.0.0.1:N/partner/api")
  std::string serial_number = "600400300200";
  std::string password = "secret";
  std::string pin = "1234";
  uint16_t port = 0;                   // server.port
  std::string ip = "127.0.0.1";        // server.ip; "" writes no ip key (the built-in default)
  bool printer_enable = true;
  int printer_type = 0;                // 0: ESC/POS receipt printer
  std::string printer_netcon;          // "127.0.0.1:<port>" of a network printer; "" for none
  bool print_errors = true;            // printer.printerrors
  std::string printer_yaml;            // more keys of the printer section, each line indented
                                       // by four blanks ("    linelength: 32\n")
  std::string server_yaml;             // more keys of the server section, likewise
  std::string extra_yaml;              // appended as it stands (more top-level sections)
};

// The YAML text of `config`, ready for WriteServiceConfig.
std::string LoopbackServiceYaml(const LoopbackServiceConfig& config);

// How a child process ended.
struct ExitStatus {
  bool exited = false;       // ended by exit(); `code` holds the exit code
  int code = -1;
  int signal = 0;            // the signal that ended it, when !exited
  bool killed = false;       // it did not stop in time and was killed with SIGKILL
  // True for a clean exit with code 0.
  bool clean() const { return exited && code == 0 && !killed; }
  // "exit code 0", "killed by signal 9 after the stop time-out", ...
  std::string text() const;
};

// Sends SIGTERM to `pid` and reaps it, waiting at most `bound`; after that SIGKILL and reap.
ExitStatus TerminateChild(pid_t pid, std::chrono::milliseconds bound);

class ServiceProcess {
 public:
  struct Options {
    std::string program;                  // path of the verolin program
    std::string data_dir;                 // ALLUSERSPROFILE; the configuration must be written
    uint16_t port = 0;                    // server.port of that configuration
    std::vector<std::string> env;         // more "NAME=value" entries (VEROLIN_CA_FILE, ...)
    bool service_mode = true;             // sets INVOCATION_ID (started by the service manager)
    // The soft RLIMIT_STACK the program starts with (RLIM_INFINITY for unlimited); none: this
    // process's own. glibc sizes the default thread stack from it.
    std::optional<rlim_t> stack_limit = std::nullopt;
    // The soft and hard RLIMIT_NOFILE the program starts with, as `ulimit -n` sets them (the
    // program cannot raise it); none: this process's own.
    std::optional<rlim_t> open_files = std::nullopt;
    std::chrono::milliseconds ready_timeout = std::chrono::seconds(60);
    // False: Start returns as soon as the program is spawned, without waiting for it to answer.
    bool wait_until_answering = true;
  };

  // Spawns the program with only the given environment (plus PATH, ALLUSERSPROFILE and
  // INVOCATION_ID), its stdout and stderr going to <data_dir>/verolin.out, and waits until
  // GET /api/v1/version on 127.0.0.1:port answers 200. Fails with a message holding the
  // program's output when it cannot be spawned, ends early or does not answer in time (the
  // process is then stopped).
  static Result<std::unique_ptr<ServiceProcess>> Start(Options options);

  // Stops the process if it still runs (see Stop).
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  pid_t pid() const { return pid_; }
  uint16_t port() const { return options_.port; }
  // Rewrites the configuration file (see WriteServiceConfig); the service reloads it.
  Error Reconfigure(const std::string& yaml) const;
  // What the program wrote to stdout and stderr so far.
  std::string Output() const;

  // SIGTERM, then waits up to `bound` for the exit (SIGKILL after that). Calling it again
  // returns the first result.
  ExitStatus Stop(std::chrono::milliseconds bound = std::chrono::seconds(20));
  // SIGKILL at once (a crash or power loss), then reaps.
  ExitStatus Kill();
  // Waits up to `bound` for the process to end by itself (SIGKILL after that), and reaps it.
  ExitStatus Wait(std::chrono::milliseconds bound);

 private:
  explicit ServiceProcess(Options options) : options_(std::move(options)) {}

  Options options_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  ExitStatus status_;
};

// Sends `request` as it stands on a new connection to 127.0.0.1:port and returns what comes back
// until the peer closes, at most `max_bytes` of it; each send and receive waits at most `timeout`.
std::string LoopbackExchange(uint16_t port, const std::string& request, std::chrono::milliseconds timeout,
                             size_t max_bytes = 1 << 20);

// True when GET `target` on 127.0.0.1:port answers with status 200 within `timeout`.
bool HttpGetAnswers200(uint16_t port, const std::string& target, std::chrono::milliseconds timeout);

}  // namespace verolin::testkit
