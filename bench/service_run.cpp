#include "bench/service_run.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "common/gofmt.h"
#include "testing/http_client/http_client.h"

extern char** environ;

namespace verolin::bench {
namespace {

using namespace std::chrono_literals;

uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

Error WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return Error::New("cannot write " + path);
  return {};
}

}  // namespace

Result<std::unique_ptr<ServiceRun>> ServiceRun::Start(const ServiceSetup& setup) {
  std::unique_ptr<ServiceRun> run(new ServiceRun);
  std::string pattern = (std::filesystem::temp_directory_path() / "verolin-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return Error::New("mkdtemp failed");
  run->folder_ = pattern;
  run->port_ = FreePort();

  std::string conf = run->folder_ + "/ecrTolvenaDriver/conf";
  std::filesystem::create_directories(conf);
  if (Error err = WriteText(run->folder_ + "/ca.pem", setup.ca_pem)) return err;
  if (Error err = WriteText(conf + "/production.yaml", Sprintf(R"(api:
    url: %s
ecr:
    serialnumber: "%s"
    password: "%s"
    pincode: "%s"
printer:
    enable: false
server:
    ip: 127.0.0.1
    port: "%d"
log:
    console: false
)", setup.api_url, setup.serial_number, setup.password, setup.pin, run->port_))) {
    return err;
  }

  std::vector<std::string> env = {"INVOCATION_ID=bench", "ALLUSERSPROFILE=" + run->folder_,
                                  "VEROLIN_CA_FILE=" + run->folder_ + "/ca.pem",
                                  "VEROLIN_API_KEY=" + setup.api_key,
                                  "VEROLIN_SPOOL_DIR=" + run->folder_ + "/spool", "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = setup.program;
  char* argv[] = {program.data(), nullptr};
  // The program's own output would mix with the figures.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  int spawned = ::posix_spawn(&run->pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run->pid_ = -1;
    return Error::New(Sprintf("cannot start %s: %s", program, std::strerror(spawned)));
  }
  for (int i = 0; i < 300; ++i) {
    testkit::HttpClient probe("127.0.0.1", run->port_, 1s);
    if (probe.Send("GET", "/api/v1/version").ok()) return run;
    if (::waitpid(run->pid_, nullptr, WNOHANG) == run->pid_) {
      run->pid_ = -1;
      return Error::New("the service ended at start; see " + run->folder_ + "/ecrTolvenaDriver");
    }
    std::this_thread::sleep_for(50ms);
  }
  return Error::New("the service did not answer within 15 s");
}

ServiceRun::~ServiceRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
      ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(50ms);
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

long ResidentKiB(pid_t pid) {
  std::ifstream in(Sprintf("/proc/%d/status", pid));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

double CpuMillis(pid_t pid) {
  std::ifstream in(Sprintf("/proc/%d/stat", pid));
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold spaces) start past the last ')'.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double ThreadCpuMillis() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace verolin::bench
