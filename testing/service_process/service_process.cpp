/*
 * Runs the verolin service as a child process for tests: finding built programs, writing its
 * configuration by rename, composing loopback YAML, spawning with chosen limits, polling readiness
 * over HTTP and turning wait statuses into ExitStatus. ServiceProcess::Start spawns, then
 * alternates a non-blocking waitpid with GET /api/v1/version until one of them succeeds or the
 * deadline passes. Stop, Wait and Kill share reaped_ and status_, so whichever reaps first fixes
 * the status all later calls return. TerminateChild is also what FakeCloudProcess uses to end its
 * child.
 */
#include "testing/service_process/service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "testing/service_process/child_io.h"

namespace verolin::testkit {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string BuiltProgram(const std::string& name) {
  std::vector<std::string> candidates;
  // An unset or empty variable adds no candidate; the binary directory is tried before the source
  // tree.
  if (const char* bin = std::getenv("VEROLIN_BINARY_DIR"); bin && *bin) {
    candidates.push_back(std::string(bin) + "/bin/" + name);
  }
  if (const char* src = std::getenv("VEROLIN_SOURCE_DIR"); src && *src) {
    candidates.push_back(std::string(src) + "/build/bin/" + name);
  }
  for (const std::string& path : candidates) {
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  // With no executable candidate the empty path makes Start fail with its "is missing" message.
  return "";
}

std::string ServiceConfigPath(const std::string& data_dir) {
  return data_dir + "/ecrTolvenaDriver/conf/production.yaml";
}

Error WriteServiceConfig(const std::string& data_dir, const std::string& yaml) {
  std::filesystem::path path = ServiceConfigPath(data_dir);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Error::New("create " + path.parent_path().string() + ": " + ec.message());
  // The temporary sits next to the target, so the rename stays within one directory and replaces
  // the file whole.
  std::string temp = path.string() + ".writing";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << yaml;
    out.close();
    // Closing first makes a failed flush show up in the stream state checked here.
    if (!out) return Error::New("write " + temp + " failed");
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) return Error::New("rename " + temp + ": " + ec.message());
  return Error();
}

std::string LoopbackServiceYaml(const LoopbackServiceConfig& c) {
  std::ostringstream y;
  // Serial number, password, PIN, netcon and port are double-quoted so YAML reads digit strings
  // such as "1234" as strings; printer_yaml and server_yaml follow their own section's keys so
  // their indented lines land in that section.
  y << "api:\n    url: " << c.api_url << "\n"
    << "ecr:\n    serialnumber: \"" << c.serial_number << "\"\n    password: \"" << c.password
    << "\"\n    pincode: \"" << c.pin << "\"\n"
    << "printer:\n    enable: " << (c.printer_enable ? "true" : "false") << "\n    type: " << c.printer_type
    << "\n    localconnect: false\n    netcon: \"" << c.printer_netcon << "\"\n    printerrors: "
    << (c.print_errors ? "true" : "false") << "\n" << c.printer_yaml
    << "server:\n" << (c.ip.empty() ? "" : "    ip: " + c.ip + "\n") << "    port: \"" << c.port << "\"\n"
    << c.server_yaml
    << "log:\n    console: false\n"
    << c.extra_yaml;
  return y.str();
}

std::string ExitStatus::text() const {
  // e.g. a child that ignored SIGTERM and was killed gives "killed by signal 9 after the stop
  // time-out".
  std::string s = exited ? "exit code " + std::to_string(code) : "killed by signal " + std::to_string(signal);
  if (killed) s += " after the stop time-out";
  return s;
}

namespace {

// A status that is neither an exit nor a signal leaves exited false, code -1 and signal 0.
ExitStatus Decode(int status, bool killed) {
  ExitStatus s;
  s.killed = killed;
  if (WIFEXITED(status)) {
    s.exited = true;
    s.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.signal = WTERMSIG(status);
  }
  return s;
}

// Runs `spawn` with this process's soft stack limit set to `limit` (when given), which the child
// inherits, and puts the limit back after it.
Result<pid_t> SpawnWithStackLimit(std::optional<rlim_t> limit, const std::function<Result<pid_t>()>& spawn) {
  if (!limit) return spawn();
  // The stack limit belongs to the whole process, so concurrent starts must not interleave setting
  // and restoring it.
  static std::mutex mu;  // one changed limit at a time
  std::lock_guard lock(mu);
  struct rlimit own;
  if (::getrlimit(RLIMIT_STACK, &own) != 0) return Error::New(std::string("getrlimit: ") + std::strerror(errno));
  struct rlimit child = own;
  child.rlim_cur = *limit;
  if (::setrlimit(RLIMIT_STACK, &child) != 0) {
    return Error::New("setrlimit RLIMIT_STACK " + std::to_string(*limit) + ": " + std::strerror(errno));
  }
  // The child takes the limit at spawn, so the parent's own limit is put back right after, whether
  // the spawn succeeded or not.
  Result<pid_t> pid = spawn();
  ::setrlimit(RLIMIT_STACK, &own);
  return pid;
}

// Reaps `pid` when it ends within `bound`, else kills it with SIGKILL and reaps it.
ExitStatus ReapWithin(pid_t pid, std::chrono::milliseconds bound) {
  int status = 0;
  // A child that ended inside the bound is reported with killed false.
  if (WaitChild(pid, bound, &status)) return Decode(status, false);
  ::kill(pid, SIGKILL);
  // Retried on EINTR so a signal to this process cannot leave the child unreaped.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return Decode(status, true);
}

}  // namespace

ExitStatus TerminateChild(pid_t pid, std::chrono::milliseconds bound) {
  ::kill(pid, SIGTERM);
  return ReapWithin(pid, bound);
}

std::string LoopbackExchange(uint16_t port, const std::string& request, std::chrono::milliseconds timeout,
                             size_t max_bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  timeval tv{};
  // The milliseconds are split into seconds and microseconds, e.g. 2500 ms gives 2 s and 500000
  // us.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  // MSG_NOSIGNAL turns a peer that already closed into an error instead of a SIGPIPE to the test;
  // a refused connection or a partial send returns "".
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    while (reply.size() < max_bytes) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // Zero is the peer closing; a negative value includes the receive time-out, and either ends
      // the reply with what arrived.
      if (n <= 0) break;
      reply.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

bool HttpGetAnswers200(uint16_t port, const std::string& target, std::chrono::milliseconds timeout) {
  // The status line is all we need.
  std::string reply = LoopbackExchange(
      port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", timeout, 256);
  // rfind at position 0 is a prefix test on the status line, for either HTTP version.
  return reply.rfind("HTTP/1.1 200 ", 0) == 0 || reply.rfind("HTTP/1.0 200 ", 0) == 0;
}

Result<std::unique_ptr<ServiceProcess>> ServiceProcess::Start(Options options) {
  if (options.program.empty() || ::access(options.program.c_str(), X_OK) != 0) {
    return Error::New("the verolin program \"" + options.program +
                      "\" is missing (build the default preset and run through ctest)");
  }
  // Port 0 is refused because readiness is probed on that port.
  if (options.port == 0) return Error::New("ServiceProcess: no port given");
  std::unique_ptr<ServiceProcess> process(new ServiceProcess(std::move(options)));
  const Options& o = process->options_;
  // ALLUSERSPROFILE is the data directory, which is where ServiceConfigPath places the
  // configuration the service reads.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "ALLUSERSPROFILE=" + o.data_dir};
  if (o.service_mode) env.push_back("INVOCATION_ID=verolin-test");
  env.insert(env.end(), o.env.begin(), o.env.end());
  // A hard limit lowered here could not be raised again, so the shell lowers it for the child
  // alone and then becomes the program (same pid).
  std::vector<std::string> argv = {o.program};
  // The shell receives the program as $0 and execs it after lowering the limit, so the pid kept
  // below is the program's own; e.g. 64 gives "ulimit -n 64 && exec "$0"".
  if (o.open_files) argv = {"/bin/sh", "-c", "ulimit -n " + std::to_string(*o.open_files) + " && exec \"$0\"", o.program};
  auto pid = SpawnWithStackLimit(o.stack_limit,
                                 [&] { return SpawnChild(argv, env, o.data_dir + "/verolin.out", nullptr); });
  if (!pid.ok()) return pid.error();
  process->pid_ = *pid;
  // Without waiting, readiness is left to the test and Start cannot see an early exit.
  if (!o.wait_until_answering) return process;

  const auto deadline = Clock::now() + o.ready_timeout;
  while (Clock::now() < deadline) {
    int status = 0;
    // With WNOHANG, waitpid returns the pid only once the child has ended; marking it reaped stops
    // the destructor from signalling it.
    if (::waitpid(process->pid_, &status, WNOHANG) == process->pid_) {
      process->reaped_ = true;
      process->status_ = Decode(status, false);
      return Error::New("verolin ended before it answered (" + process->status_.text() + "):\n" +
                        process->Output());
    }
    // Each probe may take up to 2 s, so the last one can run past the deadline by that much.
    if (HttpGetAnswers200(o.port, "/api/v1/version", 2s)) return process;
    std::this_thread::sleep_for(50ms);
  }
  // Stopping before reading Output lets the message include everything the child wrote until it
  // ended.
  ExitStatus stopped = process->Stop();
  return Error::New("verolin did not answer GET /api/v1/version on port " + std::to_string(o.port) +
                    " within " + std::to_string(o.ready_timeout.count()) + " ms (" + stopped.text() +
                    "):\n" + process->Output());
}

ServiceProcess::~ServiceProcess() { Stop(); }

Error ServiceProcess::Reconfigure(const std::string& yaml) const {
  return WriteServiceConfig(options_.data_dir, yaml);
}

std::string ServiceProcess::Output() const {
  std::ifstream in(options_.data_dir + "/verolin.out", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ExitStatus ServiceProcess::Stop(std::chrono::milliseconds bound) {
  if (!reaped_ && pid_ > 0) {
    status_ = TerminateChild(pid_, bound);
    reaped_ = true;
  }
  return status_;
}

ExitStatus ServiceProcess::Wait(std::chrono::milliseconds bound) {
  if (!reaped_ && pid_ > 0) {
    // Unlike Stop, no SIGTERM is sent first; the child has the whole bound to end on its own.
    status_ = ReapWithin(pid_, bound);
    reaped_ = true;
  }
  return status_;
}

ExitStatus ServiceProcess::Kill() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // killed stays false because the SIGKILL was asked for, so the text reads "killed by signal 9"
    // without the time-out note.
    status_ = Decode(status, false);
    reaped_ = true;
  }
  return status_;
}

}  // namespace verolin::testkit
