// verolin-bench: what the service adds to the cloud calls of a receipt, how many requests it
// answers, and whether its memory stays flat.
//
//   verolin-bench [--rounds N] [--receipts N] [--seconds S] [--connections N]
//
// Starts the fake cloud in this process and the real service program (next to this one) as a
// child with printing off. Times `rounds` receipts through the service, with a new connection
// for each REST call as the add-ins make them and over one kept connection, against the same
// cloud calls made directly with the cloud client, over one kept connection and with a new TLS
// connection for each call: the four in turn, counting the TLS connections the cloud accepts and
// the CPU time of the side doing the work. Measures GET version from `connections` connections
// for `seconds`; then runs `receipts` more receipts over one connection and reports their TLS
// connections and the service's resident memory along the way.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "bench/service_run.h"
#include "bench/workloads.h"
#include "common/gofmt.h"
#include "testing/fake_cloud/fake_cloud.h"

namespace verolin::bench {
namespace {

using namespace std::chrono_literals;

struct Options {
  int rounds = 300;
  int receipts = 10'000;
  int seconds = 5;
  int connections = 16;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    int value = std::atoi(argv[i + 1]);
    if (value <= 0) return false;
    if (name == "--rounds") options->rounds = value;
    else if (name == "--receipts") options->receipts = value;
    else if (name == "--seconds") options->seconds = value;
    else if (name == "--connections") options->connections = value;
    else return false;
  }
  return argc % 2 == 1;
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

double MiB(long kib) { return static_cast<double>(kib) / 1024.0; }

void PrintSamples(const char* name, const Samples& s) {
  std::printf("  %-34s mean %7.2f ms   p50 %7.2f ms   p95 %7.2f ms\n", name, s.Mean(), s.Percentile(50),
              s.Percentile(95));
}

// One way of making a receipt's calls, and what its timed receipts took.
struct Side {
  const char* name;
  std::function<Error()> run;
  bool through_service;  // its CPU is the service's, else this thread's
  Samples ms;
  double cpu = 0;       // ms
  int connections = 0;  // new TLS connections at the cloud during the timed receipts
};

void PrintRatio(const Side& a, const Side& b) {
  std::printf("  %s / %s: mean %.3f, p50 %.3f; difference mean %+.2f ms, p50 %+.2f ms\n", a.name, b.name,
              a.ms.Mean() / b.ms.Mean(), a.ms.Percentile(50) / b.ms.Percentile(50), a.ms.Mean() - b.ms.Mean(),
              a.ms.Percentile(50) - b.ms.Percentile(50));
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "verolin-bench: %s\n", what.c_str());
  return 1;
}

int Run(const Options& options) {
  constexpr const char* kSerial = "600400300200";
  fake_cloud::FakeCloud::Options cloud_options;
  auto cloud = fake_cloud::FakeCloud::Start(cloud_options);
  if (!cloud.ok()) return Fail("fake cloud: " + cloud.error().text());
  fake_cloud::RegisterSpec spec;
  spec.serial_number = kSerial;
  spec.password = "secret";
  spec.pin = "1234";
  int register_id = (*cloud)->AddRegister(spec);

  ServiceSetup setup{.program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "verolin").string(),
                     .api_url = (*cloud)->BaseUrl(),
                     .api_key = (*cloud)->api_key(),
                     .ca_pem = (*cloud)->CaPem(),
                     .serial_number = kSerial,
                     .password = spec.password,
                     .pin = spec.pin};
  auto service = ServiceRun::Start(setup);
  if (!service.ok()) return Fail(service.error().text());
  const pid_t pid = (*service)->pid();
  // The direct client trusts the fake's CA the same way the service does.
  ::setenv("VEROLIN_CA_FILE", ((*service)->folder() + "/ca.pem").c_str(), 1);

  std::printf("verolin-bench: %s, %u hardware threads (nproc %ld)\n", CpuModel().c_str(),
              std::thread::hardware_concurrency(), ::sysconf(_SC_NPROCESSORS_ONLN));
  const double idle_cpu = CpuMillis(pid);
  std::this_thread::sleep_for(2s);
  const long idle_kib = ResidentKiB(pid);
  std::printf("service idle after start: resident memory %.1f MiB, CPU %.3f ms in 2 s\n", MiB(idle_kib),
              CpuMillis(pid) - idle_cpu);

  // One receipt through the service shows which cloud calls a receipt makes.
  ServiceReceipts via_kept((*service)->port(), true);
  ServiceReceipts via_new((*service)->port(), false);
  (*cloud)->ClearRequests();
  if (Error err = via_kept.Run()) return Fail("receipt through the service: " + err.text());
  std::string ticket_body;
  std::printf("cloud calls of one receipt:");
  for (const auto& r : (*cloud)->Requests()) {
    std::string path = r.target.substr(0, r.target.find('?'));
    std::printf(" %s %s;", r.method.c_str(), path.c_str());
    if (r.method == "POST" && path.ends_with("/tickets")) ticket_body = r.body;
  }
  std::printf("\n");
  if (ticket_body.empty()) return Fail("the service registered no receipt");
  const tolvena::CloudSettings direct_settings{setup.api_url, kSerial, spec.password, spec.pin, setup.api_key};
  auto kept = DirectReceipts::New(direct_settings, register_id, ticket_body, true);
  if (!kept.ok()) return Fail(kept.error().text());
  auto fresh = DirectReceipts::New(direct_settings, register_id, ticket_body, false);
  if (!fresh.ok()) return Fail(fresh.error().text());

  Side sides[] = {
      {"service, new connection per call", [&] { return via_new.Run(); }, true, {}},
      {"service, one kept connection", [&] { return via_kept.Run(); }, true, {}},
      {"direct, one kept connection", [&] { return (*kept)->Run(); }, false, {}},
      {"direct, new connection per call", [&] { return (*fresh)->Run(); }, false, {}},
  };
  const Side &service_new = sides[0], &service_kept = sides[1], &direct_kept = sides[2], &direct_new = sides[3];
  for (Side& side : sides) {
    if (Error err = side.run()) return Fail(std::string(side.name) + " (warm-up): " + err.text());
  }
  // The orders of the rounds, in turn, so that a change in the machine's load falls on all
  // alike: each side takes each place equally often, and a service side is always followed by a
  // direct one (each equally often). The service's CPU window of a side runs on until the next
  // service side starts, so the work the service does after the reply (a closed connection) is
  // counted with the side that caused it.
  constexpr int kOrders[][std::size(sides)] = {{0, 2, 1, 3}, {1, 3, 0, 2}, {0, 3, 1, 2}, {1, 2, 0, 3}};
  Side* service_window = nullptr;
  double service_window_start = 0;
  auto open_service_window = [&](Side* side) {
    const double now = CpuMillis(pid);
    if (service_window != nullptr) service_window->cpu += now - service_window_start;
    service_window = side;
    service_window_start = now;
  };
  for (int i = 0; i < options.rounds; ++i) {
    for (int index : kOrders[i % std::size(kOrders)]) {
      Side& side = sides[index];
      if (side.through_service) open_service_window(&side);
      const double thread_cpu = ThreadCpuMillis();
      int connections = (*cloud)->Connections();
      auto start = std::chrono::steady_clock::now();
      Error err = side.run();
      side.ms.ms.push_back(MillisSince(start));
      if (err) return Fail(std::string(side.name) + " receipt: " + err.text());
      if (!side.through_service) side.cpu += ThreadCpuMillis() - thread_cpu;
      side.connections += (*cloud)->Connections() - connections;
    }
    if (i % 100 == 99) (*cloud)->ClearRequests();
  }
  open_service_window(nullptr);
  std::printf("\nreceipt (open, 3 items, close, printing off), %d of each, in turn:\n", options.rounds);
  for (const Side& side : sides) {
    PrintSamples(side.name, side.ms);
    std::printf("  %-34s TLS connections per receipt %.2f, CPU %.2f ms per receipt (user + system)\n", "",
                static_cast<double>(side.connections) / options.rounds, side.cpu / options.rounds);
  }
  std::printf("\nheadline, as the add-ins call (a new connection per REST call):\n");
  PrintRatio(service_new, direct_kept);
  std::printf("beside it:\n");
  PrintRatio(service_kept, direct_kept);
  PrintRatio(service_new, service_kept);
  PrintRatio(service_new, direct_new);
  const double added_cpu = (service_new.cpu - service_kept.cpu) / options.rounds;
  std::printf("service CPU per receipt: %.3f ms with a new connection per call, %.3f ms over one kept connection: "
              "%+.3f ms per new connection (%d REST calls per receipt)\n",
              service_new.cpu / options.rounds, service_kept.cpu / options.rounds, added_cpu / ServiceReceipts::kCalls,
              ServiceReceipts::kCalls);

  for (const ServiceReceipts* via : {&via_new, &via_kept}) {
    std::printf("  steps through the service, %s (samples of the timed receipts and the warm-up):\n",
                via == &via_new ? "new connection per call" : "one kept connection");
    PrintSamples("open (2 cloud calls)", via->open_ms);
    PrintSamples("addItem (none)", via->item_ms);
    PrintSamples("close (3 cloud calls)", via->close_ms);
  }
  std::printf("  steps made directly over one kept connection:\n");
  PrintSamples("login + record (2)", (*kept)->connect_ms);
  PrintSamples("registration (1)", (*kept)->ticket_ms);

  auto rate = VersionRate((*service)->port(), options.connections, std::chrono::seconds(options.seconds));
  if (!rate.ok()) return Fail(rate.error().text());
  std::printf("\nGET /api/v1/version, %d keep-alive connections, %d s: %.0f requests/s\n", options.connections,
              options.seconds, *rate);

  std::printf("\n%d more receipts through the service, one connection (the service holds one open receipt):\n",
              options.receipts);
  const long before_kib = ResidentKiB(pid);
  std::printf("  resident memory before: %.1f MiB\n", MiB(before_kib));
  const int step = std::max(1, options.receipts / 10);
  const int connections_before = (*cloud)->Connections();
  auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= options.receipts; ++i) {
    if (Error err = via_kept.Run()) return Fail(Sprintf("receipt %d: %s", i, err.text()));
    if (i % step == 0 || i == options.receipts) {
      (*cloud)->ClearRequests();
      std::printf("  after %6d: %.1f MiB  (%.0f s)\n", i, MiB(ResidentKiB(pid)), MillisSince(start) / 1000);
      std::fflush(stdout);
    }
  }
  const double total_s = MillisSince(start) / 1000;
  const int connections = (*cloud)->Connections() - connections_before;
  std::this_thread::sleep_for(2s);
  const long after_kib = ResidentKiB(pid);
  std::printf("  %d receipts in %.0f s (%.1f ms each), %d new TLS connections at the cloud (%.4f per receipt); "
              "resident memory idle after them: %.1f MiB (%+.1f MiB over idle at start)\n",
              options.receipts, total_s, total_s * 1000 / options.receipts, connections,
              static_cast<double>(connections) / options.receipts, MiB(after_kib), MiB(after_kib - idle_kib));
  return 0;
}

}  // namespace
}  // namespace verolin::bench

int main(int argc, char** argv) {
  verolin::bench::Options options;
  if (!verolin::bench::ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: verolin-bench [--rounds N] [--receipts N] [--seconds S] [--connections N]\n");
    return 2;
  }
  return verolin::bench::Run(options);
}
