// Another program on the till keeps hundreds or thousands of connections busy with requests
// (wrk here) while the point of sale calls on new connections, as the add-ins do. The POS must
// be answered rather than refused, and its receipt must go through in time. The service runs
// with the descriptor limit its systemd unit gives it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "testing/descriptors.h"
#include "testing/service_process/child_io.h"
#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"
#include "testing/temp_dir.h"

namespace verolin::system_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The unit's LimitNOFILE, which sets the soft and the hard limit.
constexpr rlim_t kUnitOpenFiles = 65536;
constexpr size_t kProbes = 100;
constexpr long kProbesAnswered = 95;
constexpr auto kProbeGap = 50ms;
// The POS's figure is a p90 within 100 ms (the benchmark beside nginx reports it); on a shared
// machine running other tests this bound only catches requests that wait seconds for a turn.
constexpr auto kProbeP90Bound = 1s;
constexpr auto kReceiptCallBound = 2s;

struct BusyFloodCase {
  const char* name;
  int connections;     // wrk keeps this many busy
  const char* target;  // with GET of this
  const char* probe;   // what the point of sale asks for on new connections meanwhile
};

std::ostream& operator<<(std::ostream& out, const BusyFloodCase& c) {
  return out << c.connections << " connections on GET " << c.target;
}

constexpr const char* kVersion = "/api/v1/version";        // answered on an event loop
constexpr const char* kPrinterTypes = "/api/v1/prnTypes";  // answered by a worker thread

const BusyFloodCase kCases[] = {
    {"VersionOn600", 600, kVersion, kVersion},
    {"VersionOn2000", 2000, kVersion, kVersion},
    {"WorkerRouteOn600", 600, kPrinterTypes, kVersion},
    // The point of sale's requests wait for a worker in the same queue as wrk's.
    {"WorkerRouteOn600AskedOfAWorker", 600, kPrinterTypes, kPrinterTypes},
};

// The path of `name` in the usual program folders; "" when none holds it.
std::string FindProgram(const std::string& name) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// wrk keeping `connections` busy with GET `target` on the service until stopped: each of them
// sends its next request as soon as a reply came, and opens anew when the service closes it.
class Wrk {
 public:
  static Result<std::unique_ptr<Wrk>> Start(uint16_t port, const BusyFloodCase& flood, const std::string& output) {
    std::string program = FindProgram("wrk");
    if (program.empty()) return Error::New("wrk is not installed (scripts/setup installs it)");
    // Four threads, as in the figures beside nginx (bench/beside_nginx.sh).
    auto pid = testkit::SpawnChild({program, "-t4", "-c" + std::to_string(flood.connections), "-d120s", "--latency",
                                    "http://127.0.0.1:" + std::to_string(port) + flood.target},
                                   {"PATH=/usr/bin:/bin"}, output, nullptr);
    if (!pid.ok()) return pid.error();
    return std::unique_ptr<Wrk>(new Wrk(*pid, output));
  }
  ~Wrk() { Stop(); }
  Wrk(const Wrk&) = delete;
  Wrk& operator=(const Wrk&) = delete;

  bool Running() {
    int status = 0;
    if (pid_ < 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return pid_ >= 0;
    pid_ = -1;
    return false;
  }

  // Stops wrk as Ctrl-C does (it prints its summary) and returns what it printed.
  std::string Stop() {
    if (pid_ >= 0) {
      ::kill(pid_, SIGINT);
      int status = 0;
      if (!testkit::WaitChild(pid_, 10s, &status)) {
        ::kill(pid_, SIGKILL);
        testkit::WaitChild(pid_, 10s, &status);
      }
      pid_ = -1;
    }
    return testing::ReadFile(output_);
  }

 private:
  Wrk(pid_t pid, std::string output) : pid_(pid), output_(std::move(output)) {}
  pid_t pid_;
  std::string output_;
};

// What wrk's summary says of its requests and of the connections the service closed on it
// (read and write errors) or refused (connect errors).
struct WrkFigures {
  std::string latency;  // "p50 0.8ms, p90 9.4ms, p99 75.6ms" of the requests answered
  long requests = 0;
  long not_2xx = 0;  // nor 3xx
  long connect_errors = 0, read_errors = 0, write_errors = 0;
  long timeouts = 0;  // requests still unanswered after 2 s, wrk's own time-out
  long Failures() const { return not_2xx + connect_errors + read_errors + write_errors; }
};

WrkFigures ReadWrkSummary(const std::string& summary) {
  WrkFigures figures;
  std::smatch m;
  for (const char* p : {"50", "90", "99"}) {
    if (!std::regex_search(summary, m, std::regex(std::string(" ") + p + R"(% +([0-9.]+[a-z]+))"))) continue;
    figures.latency += (figures.latency.empty() ? "p" : ", p") + std::string(p) + " " + m[1].str();
  }
  if (std::regex_search(summary, m, std::regex(R"((\d+) requests in)"))) figures.requests = std::stol(m[1]);
  if (std::regex_search(summary, m, std::regex(R"(Non-2xx or 3xx responses: (\d+))"))) figures.not_2xx = std::stol(m[1]);
  if (std::regex_search(summary, m, std::regex(R"(Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+))"))) {
    figures.connect_errors = std::stol(m[1]);
    figures.read_errors = std::stol(m[2]);
    figures.write_errors = std::stol(m[3]);
    figures.timeouts = std::stol(m[4]);
  }
  return figures;
}

std::ostream& operator<<(std::ostream& out, const WrkFigures& f) {
  return out << f.requests << " requests (" << f.latency << "), " << f.not_2xx << " not 2xx or 3xx, socket errors: connect "
             << f.connect_errors << ", read " << f.read_errors << ", write " << f.write_errors << ", timeout "
             << f.timeouts;
}

class BusyFlood : public testkit::ServiceTest, public ::testing::WithParamInterface<BusyFloodCase> {
 protected:
  // Soft and hard limit both, as the unit sets them, for the service and wrk, which inherit them.
  // A hard limit lowered cannot be raised again without privilege; this binary holds only
  // these cases, which all want the same.
  static void SetUpTestSuite() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_max = std::min(limit.rlim_max, kUnitOpenFiles);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }

  void SetUp() override {
    const BusyFloodCase& flood = GetParam();
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The flood's sockets at the service and at wrk, the probes, and room for the service's files.
    const rlim_t needed = 2 * static_cast<rlim_t>(flood.connections) + 1024;
    if (limit.rlim_cur < needed) {
      GTEST_SKIP() << "the limit of open files here is " << limit.rlim_cur << " (the unit sets " << kUnitOpenFiles
                   << "); " << flood << " needs " << needed << ": raise the hard limit (ulimit -Hn) to run it";
    }
    ServiceTest::SetUp();
  }
};

TEST_P(BusyFlood, PointOfSaleIsAnsweredAndItsReceiptGoesThrough) {
  const BusyFloodCase& flood = GetParam();
  const std::string fds = "/proc/" + std::to_string(service_->pid()) + "/fd";
  const size_t idle_fds = testing::CountEntries(fds);

  auto wrk = Wrk::Start(port_, flood, dir_ / "wrk.out");
  ASSERT_TRUE(wrk.ok()) << wrk.error().text();
  // Until wrk has its connections open at the service (a few seconds at most).
  size_t flood_fds = idle_fds;
  for (auto end = Clock::now() + 5s; Clock::now() < end && flood_fds < idle_fds + flood.connections;) {
    std::this_thread::sleep_for(100ms);
    flood_fds = std::max(flood_fds, testing::CountEntries(fds));
  }
  ASSERT_TRUE((*wrk)->Running()) << "wrk ended early:\n" << (*wrk)->Stop();

  // A service that leaves the probes unanswered fails them all long before this ends.
  std::vector<Answer> probes;
  for (auto end = Clock::now() + 60s; probes.size() < kProbes && Clock::now() < end;) {
    probes.push_back(AskOnNewConnection(port_, flood.probe, 3s));
    flood_fds = std::max(flood_fds, testing::CountEntries(fds));
    std::this_thread::sleep_for(kProbeGap);
  }

  const PosReceipt receipt = ReceiptOnNewConnections(port_, "busy-flood", 10s);

  ASSERT_TRUE((*wrk)->Running()) << "wrk ended before the point of sale was done:\n" << (*wrk)->Stop();
  const std::string summary = (*wrk)->Stop();

  const long answered = std::count_if(probes.begin(), probes.end(), [](const Answer& a) { return a.status == 200; });
  std::vector<Clock::duration> times;
  for (const Answer& a : probes) times.push_back(a.took);
  const Clock::duration p50 = Percentile(times, 50), p90 = Percentile(times, 90);
  const WrkFigures figures = ReadWrkSummary(summary);
  std::ostringstream wrk_text;
  wrk_text << figures;
  std::printf("busy flood: wrk kept %d connections busy on GET %s (%s); %zu GET %s on new connections: %s, "
              "p50 %.1f ms, p90 %.1f ms; a receipt on new connections: %s; service descriptors %zu idle, %zu at most\n",
              flood.connections, flood.target, wrk_text.str().c_str(), probes.size(), flood.probe,
              StatusCounts(probes).c_str(), Millis(p50), Millis(p90), receipt.Timings().c_str(), idle_fds, flood_fds);

  EXPECT_GE(answered, kProbesAnswered)
      << "while wrk kept " << flood << " busy, only " << answered << " of " << kProbes
      << " GET " << flood.probe << " on new connections were answered 200 (" << StatusCounts(probes)
      << "): a request the service cannot take at once must wait for its turn, not be refused";
  EXPECT_LT(p90, kProbeP90Bound) << "while wrk kept " << flood << " busy, the p90 of GET " << flood.probe
                                 << " on new connections was " << Millis(p90) << " ms";
  EXPECT_EQ(receipt.Fault(kReceiptCallBound), "") << "while wrk kept " << flood << " busy, the point of sale's receipt";
  // The receipt is registered once, whole.
  std::vector<fake_cloud::Document> documents = Documents();
  EXPECT_EQ(documents.size(), 1u) << "documents registered at the cloud";
  if (documents.size() == 1) {
    EXPECT_EQ(documents[0].body["items"].size(), 1u);
    EXPECT_EQ(documents[0].body["items"][0]["commodity"]["name"], "busy-flood");
  }
  // The flood is what it claims to be only when the service kept wrk's connections and answered
  // them: a service that closes them makes room for the point of sale and hides the fault.
  EXPECT_GE(figures.requests, 10 * flood.connections)
      << "wrk's " << flood << " were hardly answered: " << figures << "\n" << summary;
  EXPECT_LE(figures.Failures(), figures.requests / 100)
      << "the service closed, refused or failed wrk's " << flood << " rather than keep them and answer each "
      << "request in turn: " << figures << "\n" << summary;
}

INSTANTIATE_TEST_SUITE_P(Floods, BusyFlood, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BusyFloodCase>& info) { return info.param.name; });

}  // namespace
}  // namespace verolin::system_test
