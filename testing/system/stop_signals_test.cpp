// The real service stopped by SIGTERM or SIGINT at any moment: once the stop has begun, further
// signals are logged and change nothing, so that a fiscal call under way ends, is answered and
// printed; a signal at any moment of the start ends the process as cleanly as a later one; and a
// stop under a backlog of requests refuses what waits and sends nothing to the cloud after it.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

using namespace std::chrono_literals;

constexpr auto kExitBound = 30s;

const char* SignalName(int signo) { return signo == SIGINT ? "SIGINT" : "SIGTERM"; }

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// True once the main thread of `pid` holds SIGTERM and SIGINT blocked (its first step); false
// when `bound` passed first or the process is gone.
bool HoldsStopSignals(pid_t pid, std::chrono::milliseconds bound) {
  const uint64_t both = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGINT - 1));
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("SigBlk:", 0) == 0 && (std::strtoull(line.c_str() + 7, nullptr, 16) & both) == both) return true;
    }
    std::this_thread::sleep_for(200us);
  }
  return false;
}

class StopSignals : public testkit::ServiceTest {
 protected:
  std::vector<std::string> ExtraEnvironment() const override {
    return {std::string("LD_PRELOAD=") + VEROLIN_SYSLOG_CAPTURE, "VEROLIN_SYSLOG_FILE=" + EventLogPath()};
  }

  std::string EventLogPath() const { return dir_ / "syslog.txt"; }
  std::string EventLog() const { return testing::ReadFile(EventLogPath()); }
  // Each start of the service begins with an empty event log.
  void ClearEventLog() const { std::ofstream(EventLogPath(), std::ios::trunc); }

  // The service's own log file (the only *.log below the data folder); "" when none was made.
  std::string Log() const {
    for (const auto& [path, content] : FilesBelow(dir_.path())) {
      if (path.ends_with(".log")) return content;
    }
    return "";
  }

  // Waits up to 10 s until the event log holds `text`; whether it came.
  bool EventLogged(const std::string& text) const {
    for (int i = 0; i < 1000; ++i) {
      if (EventLog().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // What every stop must leave: exit code 0, one stop in the event log, the service's end
  // recorded there, and a log file (if one was begun) that ends in a whole line.
  void ExpectCleanStop(const testkit::ExitStatus& status) const {
    EXPECT_TRUE(status.clean()) << status.text() << "\n" << service_->Output();
    const std::string events = EventLog();
    EXPECT_EQ(Count(events, "Shutdown HTTP Server"), 1u) << events;
    EXPECT_NE(events.find("Verolin service stopped."), std::string::npos) << events;
    const std::string log = Log();
    if (!log.empty()) {
      EXPECT_EQ(log.back(), '\n') << "the log ends in a torn line";
    }
  }
};

// A receipt close whose cloud reply comes 3 s after the registration, stopped by a first signal
// and hit by a second one at several moments of the stop.
TEST_F(StopSignals, ASecondSignalDuringTheStopChangesNothing) {
  struct Case {
    const char* name;
    int first;
    int second;
    std::chrono::milliseconds after;  // from the first signal (once the stop has begun, unless 0)
    bool after_the_reply;             // the second signal waits for the close's reply instead
  };
  const Case cases[] = {
      {"SIGTERM, SIGINT at once", SIGTERM, SIGINT, 0ms, false},
      {"SIGTERM twice, while the cloud holds the reply", SIGTERM, SIGTERM, 1000ms, false},
      {"SIGINT twice, as the reply is due", SIGINT, SIGINT, 2500ms, false},
      {"SIGINT, SIGTERM after the reply", SIGINT, SIGTERM, 0ms, true},
  };
  const std::string ignored = " from process " + std::to_string(getpid()) +
                              " ignored: the service is already stopping";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!service_) {
      ClearEventLog();
      StartService();
      ASSERT_TRUE(service_);
    }
    const size_t registered = Documents().size();
    ASSERT_EQ(Call("POST", "/ticket/open", {{"ticket_type", "sale"}})["code"], 200);
    ASSERT_EQ(Call("POST", "/ticket/addItem", Item(c.name, 100))["code"], 200);
    cloud_->AddFault(fake_cloud::Route::kTicket, fake_cloud::Fault::Delay(3s));
    auto closing = std::async(std::launch::async, [&] { return Call("POST", "/ticket/close", {{"cash", 100}}); });
    for (int i = 0; i < 200 && Documents().size() == registered; ++i) std::this_thread::sleep_for(25ms);
    ASSERT_EQ(Documents().size(), registered + 1) << "the registration did not reach the cloud";

    ASSERT_EQ(::kill(service_->pid(), c.first), 0);
    if (c.after_the_reply) {
      closing.wait();
    } else if (c.after > 0ms) {
      // The same signal again is seen only once the first was taken.
      ASSERT_TRUE(EventLogged("Shutdown HTTP Server"));
      std::this_thread::sleep_for(c.after);
    }
    const bool during_the_call = closing.wait_for(0s) != std::future_status::ready;
    ::kill(service_->pid(), c.second);  // may find the process gone, after the reply

    Json closed = closing.get();
    ASSERT_EQ(closed["code"], 200) << closed.dump();
    const std::string sign = closed["data"]["fiscal_sign"];
    EXPECT_FALSE(sign.empty());
    EXPECT_TRUE(testkit::ReadEscPos(NextPrintedJob()).HasLine("Фискальный признак: " + sign));
    EXPECT_EQ(Documents().size(), registered + 1);

    ExpectCleanStop(service_->Wait(kExitBound));
    // Signals pending together are taken lowest number first: SIGINT before SIGTERM.
    if (during_the_call) {
      EXPECT_EQ(Count(EventLog(), ignored), 1u) << EventLog();
      if (c.first == c.second) {
        EXPECT_NE(EventLog().find(SignalName(c.second) + ignored), std::string::npos);
      }
    }
    service_.reset();
  }
}

// 100 deposits at once against a cloud taking 1.5 s a call, stopped 3 s later: what waits is
// refused at once, the call under way ends and is answered, nothing reaches the cloud after the
// signal, and the program ends long before the unit's stop time-out (90 s) would kill it.
TEST_F(StopSignals, AStopUnderABacklogRefusesWhatWaitsAndStartsNothing) {
  constexpr int kDeposits = 100;
  constexpr auto kCloudCall = 1500ms;
  // In the middle of a cloud call: at 3 s the deposit under way sends its third call (1.5 s each),
  // and a signal at that very moment would race the send by the milliseconds the stop takes.
  constexpr auto kSignalAfter = 3s + kCloudCall / 2;
  // The call under way ends within one cloud call; the refusals come at once.
  constexpr auto kRefusedWithin = 5s;
  for (fake_cloud::Route route : {fake_cloud::Route::kLogin, fake_cloud::Route::kRegisterList,
                                  fake_cloud::Route::kRegister, fake_cloud::Route::kCash}) {
    cloud_->AddFault(route, fake_cloud::Fault::Delay(kCloudCall).Times(0));
  }
  struct Deposit {
    PosCall call;
    std::chrono::steady_clock::time_point answered_at;
  };
  std::vector<Deposit> deposits(kDeposits);
  std::vector<std::thread> tills;
  for (int i = 0; i < kDeposits; ++i) {
    tills.emplace_back([&, i] {
      deposits[i].call = CallOnNewConnection(port_, "/cashInOut", {{"cash", i + 1}}, 60s);
      deposits[i].answered_at = std::chrono::steady_clock::now();
    });
  }
  std::this_thread::sleep_for(kSignalAfter);
  const auto signalled_at = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(service_->pid(), SIGTERM), 0);
  const testkit::ExitStatus status = service_->Wait(kExitBound);
  const auto ended_at = std::chrono::steady_clock::now();
  for (std::thread& till : tills) till.join();

  ExpectCleanStop(status);
  EXPECT_LT(ended_at - signalled_at, kExitBound) << "the stop took " << Millis(ended_at - signalled_at) << " ms";
  const std::vector<fake_cloud::Document> documents = Documents();
  long late = 0;
  for (const fake_cloud::Document& d : documents) late += d.registered_at > signalled_at;
  EXPECT_EQ(late, 0) << late << " of " << documents.size() << " deposits were sent to the cloud after the signal";
  std::vector<PosCall> calls;
  for (const Deposit& d : deposits) calls.push_back(d.call);
  long accepted = 0, refused = 0;
  for (int i = 0; i < kDeposits; ++i) {
    const PosCall& call = calls[i];
    SCOPED_TRACE("deposit of " + std::to_string(i + 1) + ": " + std::to_string(call.status) + " " + call.text);
    if (call.status == 200) {
      ++accepted;
      continue;
    }
    ++refused;
    // Queued ones get the server's plain 503; one that waited for the cloud client a refusal
    // that says nothing was registered.
    EXPECT_TRUE(call.status == 503 || (call.status >= 400 && EnvelopeFault({call.status, {}, call.text}).empty()));
    const auto after_the_signal = deposits[i].answered_at - signalled_at;
    EXPECT_GT(after_the_signal, 0ms) << "refused " << -Millis(after_the_signal) << " ms before the stop";
    EXPECT_LT(after_the_signal, kRefusedWithin) << "refused " << Millis(after_the_signal) << " ms after the signal";
  }
  // Every deposit answered 200 is registered, and no other.
  EXPECT_EQ(static_cast<size_t>(accepted), documents.size());
  EXPECT_EQ(accepted + refused, kDeposits);
  // Those beyond the worker threads were still queued at the signal: none of them may start.
  const std::string workers_line = " connections open and ";
  const std::string log = Log();
  const size_t workers_at = log.find(workers_line);
  ASSERT_NE(workers_at, std::string::npos) << log;
  const long workers = std::stol(log.substr(workers_at + workers_line.size()));
  const long queued_refused = std::count_if(calls.begin(), calls.end(), [](const PosCall& c) { return c.status == 503; });
  EXPECT_GE(queued_refused, kDeposits - workers)
      << "with " << workers << " worker threads, " << kDeposits - workers << " deposits were queued at the signal; "
      << queued_refused << " were answered 503, the others were started after it";
  std::printf("stop under a backlog: exit %.0f ms after the signal (%s); %ld deposits registered and answered 200, "
              "%ld refused: %s\n",
              Millis(ended_at - signalled_at), status.text().c_str(), accepted, refused, StatusCounts(calls).c_str());
  service_.reset();
}

// A signal at several moments from the program's first step until it answers: the same clean
// stop each time.
TEST_F(StopSignals, ASignalAtAnyMomentOfTheStartStopsCleanly) {
  struct Case {
    const char* name;
    int signal;
    std::chrono::milliseconds after;  // from the moment the program holds the signals
    bool once_answering;              // instead: once it answers on its port
  };
  const Case cases[] = {
      {"SIGTERM at once", SIGTERM, 0ms, false},   {"SIGINT after 10 ms", SIGINT, 10ms, false},
      {"SIGTERM after 50 ms", SIGTERM, 50ms, false}, {"SIGTERM after 100 ms", SIGTERM, 100ms, false},
      {"SIGINT after 500 ms", SIGINT, 500ms, false},  {"SIGTERM after 700 ms", SIGTERM, 700ms, false},
      {"SIGTERM once it answers", SIGTERM, 0ms, true},
  };
  ExpectCleanStop(service_->Stop(kExitBound));  // the fixture's own, started in full
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEventLog();
    testkit::ServiceProcess::Options options = ServiceOptions();
    options.wait_until_answering = c.once_answering;
    auto started = testkit::ServiceProcess::Start(options);
    ASSERT_TRUE(started.ok()) << started.error().text();
    service_ = std::move(*started);
    ASSERT_TRUE(HoldsStopSignals(service_->pid(), 10s)) << service_->Output();
    std::this_thread::sleep_for(c.after);
    ASSERT_EQ(::kill(service_->pid(), c.signal), 0);
    ExpectCleanStop(service_->Wait(kExitBound));
  }
  service_.reset();
}

}  // namespace
}  // namespace verolin::system_test
