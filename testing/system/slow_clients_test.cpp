// Slow clients against the real service: hundreds of connections that trickle a body, send
// requests and never read the replies, read them a byte at a time, or, with a limit of 256 open
// files, all of those with idle and half-head ones, each reopened whenever the service lets it
// go. Waiting on such a client must cost the service no thread: meanwhile the point of sale's
// requests on new connections are answered within 2 s, and its receipt goes through.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <optional>
#include <thread>

#include "testing/descriptors.h"
#include "testing/service_process/service_test.h"
#include "testing/slow_clients/slow_clients.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testkit::SlowGroup;
using testkit::SlowKind;

constexpr const char* kVersion = "/api/v1/version";
constexpr const char* kPrinterTypes = "/api/v1/prnTypes";
// The API document's script: replies far larger than the socket buffers.
constexpr const char* kBundle = "/doc/swagger-ui-bundle.js";

constexpr int kProbeRounds = 60;
constexpr long kProbesAnswered = 57;
constexpr std::chrono::milliseconds kProbeGap{150};
constexpr std::chrono::milliseconds kPosBound{2000};
// Until the flood's connections are open and have sent what they send at first.
constexpr auto kSettle = 3s;

struct SlowFloodCase {
  const char* name;
  std::vector<SlowGroup> groups;
  std::optional<rlim_t> open_files;  // the service's RLIMIT_NOFILE; none: the test's own
};

std::ostream& operator<<(std::ostream& out, const SlowFloodCase& c) {
  const char* separator = "";
  for (const SlowGroup& g : c.groups) {
    out << separator << g.connections << " " << testkit::SlowKindName(g.kind);
    if (g.kind == SlowKind::kNonReader || g.kind == SlowKind::kSlowReader) out << " of " << g.target;
    separator = ", ";
  }
  if (c.open_files) out << " at ulimit -n " << *c.open_files;
  return out;
}

int Connections(const SlowFloodCase& c) {
  int n = 0;
  for (const SlowGroup& g : c.groups) n += g.connections;
  return n;
}

const SlowFloodCase kCases[] = {
    {"TrickledBodies", {{SlowKind::kTrickle, 200}}, std::nullopt},
    {"PipelinedNonReaders", {{SlowKind::kNonReader, 200, kPrinterTypes}}, std::nullopt},
    {"PipelinedNonReadersOfTheBundle", {{SlowKind::kNonReader, 200, kBundle}}, std::nullopt},
    // Replies that outgrow the socket buffers between the service and the reader.
    {"ByteAtATimeReadersOfTheBundle", {{SlowKind::kSlowReader, 100, kBundle}}, std::nullopt},
    {"MixedAt256OpenFiles", testkit::MixedFlood(), 256},
};

class SlowClientFloods : public testkit::ServiceTest, public ::testing::WithParamInterface<SlowFloodCase> {
 protected:
  std::optional<rlim_t> OpenFilesLimit() const override { return GetParam().open_files; }

  testing::OpenFilesSoftLimit room_{RLIM_INFINITY};  // for the flood, at this end
};

TEST_P(SlowClientFloods, PointOfSaleIsAnsweredAndItsReceiptGoesThrough) {
  const SlowFloodCase& flood_case = GetParam();
  const std::string fds = "/proc/" + std::to_string(service_->pid()) + "/fd";
  const size_t idle_fds = testing::CountEntries(fds);
  if (flood_case.open_files) {
    const std::string limit = std::to_string(*flood_case.open_files);
    ASSERT_EQ(OpenFilesLimits(service_->pid()), limit + " " + limit);
  }

  testkit::SlowClients flood(port_, flood_case.groups);
  std::this_thread::sleep_for(kSettle);
  size_t flood_fds = testing::CountEntries(fds);
  const std::vector<testkit::ProbeAnswer> probes =
      flood.Probe({kVersion, kPrinterTypes}, kProbeRounds, kProbeGap, kPosBound);
  flood_fds = std::max(flood_fds, testing::CountEntries(fds));

  const PosReceipt receipt = ReceiptOnNewConnections(port_, "slow-clients", 5s);
  const testkit::SlowFigures figures = flood.Figures();
  const int still_open = flood.Open();

  std::string timings;
  for (const char* target : {kVersion, kPrinterTypes}) {
    std::vector<testkit::ProbeAnswer> answers;
    std::vector<Clock::duration> times;
    for (const auto& a : probes) {
      if (a.target != target) continue;
      answers.push_back(a);
      times.push_back(a.took);
    }
    const long in_time = std::count_if(answers.begin(), answers.end(),
                                       [](const auto& a) { return a.status == 200 && a.took < kPosBound; });
    char line[256];
    std::snprintf(line, sizeof line, "GET %s: %s, p50 %.1f ms, p90 %.1f ms, slowest %.1f ms; ", target,
                  StatusCounts(answers).c_str(), Millis(Percentile(times, 50)), Millis(Percentile(times, 90)),
                  Millis(Percentile(times, 100)));
    timings += line;
    EXPECT_GE(in_time, kProbesAnswered)
        << "while " << flood_case << " held the service, only " << in_time << " of " << answers.size() << " GET "
        << target << " on new connections were answered 200 within " << Millis(kPosBound) << " ms ("
        << StatusCounts(answers) << ")";
  }
  std::printf("slow clients: %s (%ld opened, %ld let go by the service, %ld connects failed, %d open at the end); "
              "%sa receipt on new connections: %s; service descriptors %zu idle, %zu at most\n",
              ::testing::PrintToString(flood_case).c_str(), figures.opened, figures.let_go, figures.connect_failures,
              still_open, timings.c_str(), receipt.Timings().c_str(), idle_fds, flood_fds);

  EXPECT_EQ(receipt.Fault(kPosBound), "") << "while " << flood_case << " held the service, the point of sale's receipt";
  std::vector<fake_cloud::Document> documents = Documents();
  ASSERT_EQ(documents.size(), 1u) << "documents registered at the cloud";
  EXPECT_EQ(documents[0].body["items"][0]["commodity"]["name"], "slow-clients");
  // The flood is what it claims only when the service holds its connections: one that refuses
  // them makes room for the point of sale and hides the fault.
  if (!flood_case.open_files) {
    EXPECT_GE(flood_fds, idle_fds + static_cast<size_t>(Connections(flood_case)) * 9 / 10)
        << "the service did not hold the flood of " << flood_case;
  }
}

INSTANTIATE_TEST_SUITE_P(Floods, SlowClientFloods, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SlowFloodCase>& info) { return info.param.name; });

}  // namespace
}  // namespace verolin::system_test
