/*
 * Drives Main and the winservice control loop against a fake service manager, a fake clock and a
 * counting application. ServiceProgram runs Main over one fake world, which records services,
 * platform calls, events and scripted failures, and the tests read that world afterwards. In
 * service mode (world.interactive false), the clock's on_advance hook sends the requests that end
 * the run. The ControlLoop tests run winservice directly and record every reported state with its
 * time and every tick.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/service_manager/fake_service_manager.h"
#include "service/main/entry.h"
#include "service/main/win_service.h"

namespace verolin::service {
namespace {

using namespace std::chrono_literals;
using platform::Control;
using platform::State;

// LoadRoutes counts as the application starting, and StartServer reports a bind failure through
// on_end only when listen_error is set.
class CountingApp final : public Application {
 public:
  int started = 0;
  void SetupLogger() override {}
  void LoadRoutes() override { ++started; }
  void StartServer(std::function<void(Error)> on_end) override {
    if (listen_error) on_end(Error::New("listen tcp 0.0.0.0:8900: bind: address already in use"));
  }
  std::string Port() override { return "8900"; }
  void Stop() override {
    if (on_stop) on_stop();
  }
  bool listen_error = false;
  std::function<void()> on_stop;
};

// Builds a request with only its control code set; these tests use 1 to stop, 2 to pause, 3 to
// continue and 4 to interrogate.
platform::ChangeRequest Request(uint32_t cmd) {
  platform::ChangeRequest r;
  r.cmd = cmd;
  return r;
}

class ServiceProgram : public ::testing::Test {
 protected:
  // Puts the program path first so that argv[0] matches the usage text. Each call builds a fresh
  // fake platform over the same world and channel, so state carries over between Runs in one test.
  int Run(std::vector<const char*> args) {
    args.insert(args.begin(), "/opt/verolin/verolin");
    auto platform = platform::FakeServicePlatform(world, requests);
    AppRunner runner(app, *platform.event_log);
    return Main(static_cast<int>(args.size()), args.data(), platform, clock, runner, err);
  }
  std::vector<std::string> EventTexts() {
    std::vector<std::string> out;
    for (const auto& e : world.events) out.push_back(e.text);
    return out;
  }

  platform::FakeServiceWorld world;
  platform::RequestChannel requests;
  platform::FakeClock clock;
  CountingApp app;
  std::ostringstream err;
};

// Both a missing argument and an unknown word exit with 2, and the unknown command is echoed in
// lower case.
TEST_F(ServiceProgram, UsageForMissingOrUnknownCommand) {
  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(err.str(),
            "No command specified!!!\n\nUsage: /opt/verolin/verolin <command>\n"
            "        where <command> is one of\n        install, remove, start or stop.\n");
  err.str("");
  EXPECT_EQ(Run({"Launch"}), 2);
  EXPECT_EQ(err.str().substr(0, err.str().find('\n')), "Invalid command launch");
}

// A mixed-case install registers the service and its event source. A second install still exits 0,
// and only the event log records its failure after its own install line.
TEST_F(ServiceProgram, InstallInAnyCaseThenTwice) {
  EXPECT_EQ(Run({"InStAlL"}), 0);
  ASSERT_EQ(world.services.count("Verolin"), 1u);
  const auto& config = world.services["Verolin"];
  EXPECT_EQ(config.display_name, "ECR driver (Verolin)");
  EXPECT_EQ(config.args, (std::vector<std::string>{"is", "auto-started"}));
  EXPECT_FALSE(config.exe_path.empty());
  EXPECT_EQ(world.sources, std::vector<std::string>{"Verolin"});

  EXPECT_EQ(Run({"install"}), 0);
  EXPECT_EQ(EventTexts(), (std::vector<std::string>{
                              "Install Verolin service.", "Install Verolin service.",
                              "Failed to install Verolin: service Verolin already exists"}));
}

// When the event source cannot be installed, the service that was just created is removed again.
TEST_F(ServiceProgram, FailedEventSourceDeletesTheNewService) {
  world.fail["source install"] = "registry key already exists";
  Run({"install"});
  EXPECT_EQ(world.services.count("Verolin"), 0u);
  EXPECT_EQ(EventTexts().back(),
            "Failed to install Verolin: SetupelogSource() failed: registry key already exists");
}

// Each case starts from an empty world in the stopped state and may script it first; every failure
// exits 0 and ends with an event whose id is 890.
TEST_F(ServiceProgram, CommandFailuresGoToTheEventLog) {
  struct Case {
    const char* command;
    std::function<void(platform::FakeServiceWorld&)> script;
    std::string event;
  } cases[] = {
      {"remove", nullptr, "Failed to remove Verolin: service Verolin is not installed"},
      {"start", nullptr,
       "Failed to start Verolin: could not access service: The specified service does not exist "
       "as an installed service."},
      {"stop",
       [](auto& w) {
         // The service is installed but keeps reporting running, so stop waits until it times out.
         w.services["Verolin"] = {};
         w.last_state = State::kRunning;
       },
       "Failed to stop Verolin: timeout waiting for service to go to state=1"},
      {"stop",
       [](auto& w) {
         w.services["Verolin"] = {};
         w.fail["control"] = "access denied";
       },
       "Failed to stop Verolin: could not send control=1: access denied"},
      {"start",
       [](auto& w) {
         w.services["Verolin"] = {};
         w.fail["start"] = "already running";
       },
       "Failed to start Verolin: could not start service: already running"},
  };
  for (const auto& c : cases) {
    world.services.clear();
    world.fail.clear();
    world.events.clear();
    world.last_state = State::kStopped;
    if (c.script) c.script(world);
    EXPECT_EQ(Run({c.command}), 0) << c.command;
    ASSERT_FALSE(world.events.empty()) << c.command;
    EXPECT_EQ(world.events.back().text, c.event);
    EXPECT_EQ(world.events.back().id, 890u);
  }
}

TEST_F(ServiceProgram, StartAndStopSucceed) {
  world.services["Verolin"] = {};
  // The query answers for stop are two stop-pending reports before stopped, so stop waits through
  // the pending states and still succeeds.
  world.query_states = {State::kStopPending, State::kStopPending, State::kStopped};
  EXPECT_EQ(Run({"start"}), 0);
  EXPECT_EQ(Run({"STOP"}), 0);
  EXPECT_TRUE(world.events.empty());
  EXPECT_EQ(world.calls[2], "start Verolin is manual-started");
}

// The sixth clock advance sends stop. The application started once despite several ticks, and the
// log shows the start, the shutdown line and the stop.
TEST_F(ServiceProgram, ServiceModeStartsTheAppOnceAndStops) {
  world.interactive = false;
  int ticks = 0;
  clock.on_advance = [&](platform::TimePoint) {
    if (++ticks == 6) requests.Send(Request(1));
  };
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(app.started, 1);
  EXPECT_EQ(EventTexts(), (std::vector<std::string>{"App runing on 8900", "Shutdown HTTP Server",
                                                    "Verolin service stopped."}));
}

// The stop is carried out while stop pending is reported, before the service manager is told the
// service has ended: what is being answered ends first, whenever the stop comes.
TEST_F(ServiceProgram, StopEndsTheAppBeforeTheServiceEnds) {
  world.interactive = false;
  app.on_stop = [&] {
    std::lock_guard lock(world.mu);
    world.calls.push_back("app stop");
  };
  struct Case {
    const char* name;
    int stop_at_advance;  // 0: the stop is there before the loop starts
    int started;
  } cases[] = {{"before the first tick", 0, 0}, {"after the first tick", 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.calls.clear();
    world.events.clear();
    app.started = 0;
    int advances = 0;
    // A stop queued before Run arrives before any tick, so the application never starts, yet it is
    // still stopped.
    if (c.stop_at_advance == 0) requests.Send(Request(1));
    clock.on_advance = [&](platform::TimePoint) {
      if (++advances == c.stop_at_advance) requests.Send(Request(1));
    };
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(app.started, c.started);
    // Only the last three calls are compared: the final status report, the application's stop and
    // the dispatch end must come in that order.
    const std::vector<std::string> tail(world.calls.end() - 3, world.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"status 3", "app stop", "dispatch end"}));
    EXPECT_EQ(EventTexts().back(), "Verolin service stopped.");
  }
}

// When the interactive check fails, the failure is logged and the program runs as a service, so
// the install argument creates nothing.
TEST_F(ServiceProgram, InteractiveCheckFailureRunsAsService) {
  world.interactive_error = "token";
  requests.Send(Request(5));
  EXPECT_EQ(Run({"install"}), 0);
  EXPECT_TRUE(world.services.empty());
  EXPECT_EQ(EventTexts().front(),
            "Failed to determine if we are running in an interactive session.");
}

// A bind failure that StartServer reports at once becomes the first event, behind an "error start"
// prefix.
TEST_F(ServiceProgram, ListenFailureKnownAtStartIsReported) {
  world.interactive = false;
  app.listen_error = true;
  int advances = 0;
  clock.on_advance = [&](platform::TimePoint) {
    if (++advances == 2) requests.Send(Request(1));
  };
  Run({});
  EXPECT_EQ(EventTexts()[0],
            "error start listen tcp 0.0.0.0:8900: bind: address already in use");
}

struct Timed {
  State state;
  platform::TimePoint at;
};

// Records each reported state with the fake clock's time, so that a test can check both the order
// and the spacing of the reports.
class RecordingSink final : public platform::StatusSink {
 public:
  explicit RecordingSink(platform::Clock& clock) : clock_(clock) {}
  void Report(const platform::Status& s) override { got.push_back({s.state, clock_.Now()}); }
  std::vector<Timed> got;

 private:
  platform::Clock& clock_;
};

class FakeLogOnly final : public platform::EventLog {
 public:
  std::vector<std::string> texts;
  Error Write(platform::EventType, uint32_t, const std::string& text) override {
    texts.push_back(text);
    return {};
  }
};

// Interrogate is answered first. Its status is reported twice, 100 ms apart, and these are the
// third and fourth reports after start pending and running.
TEST(ControlLoop, InterrogatePauseContinueAndUnexpected) {
  platform::FakeClock clock;
  platform::RequestChannel requests;
  FakeLogOnly log;
  int ticks = 0;
  std::vector<platform::TimePoint> tick_times;
  winservice handler(clock, log, [&] {
    ++ticks;
    tick_times.push_back(clock.Now());
  });
  platform::ChangeRequest interrogate = Request(4);
  interrogate.current_status = {State::kRunning, 7};
  requests.Send(interrogate);
  requests.Send(Request(2));  // pause: ticks every 2 s
  int advances = 0;
  clock.on_advance = [&](platform::TimePoint) {
    ++advances;
    if (advances == 3) requests.Send(Request(3));   // continue: back to 500 ms
    if (advances == 5) requests.Send(Request(200));  // unknown
    if (advances == 7) requests.Send(Request(1));
  };
  RecordingSink sink(clock);
  auto [specific, code] = handler.Execute({}, requests, sink);
  EXPECT_FALSE(specific);
  EXPECT_EQ(code, 0u);

  std::vector<State> states;
  for (const auto& t : sink.got) states.push_back(t.state);
  EXPECT_EQ(states, (std::vector<State>{State::kStartPending, State::kRunning, State::kRunning,
                                        State::kRunning, State::kPaused, State::kRunning,
                                        State::kStopPending}));
  EXPECT_EQ(sink.got[3].at - sink.got[2].at, 100ms);
  ASSERT_GE(tick_times.size(), 2u);
  // The unknown request is logged with all its fields in the RequestText layout, and the stop logs
  // the shutdown line.
  EXPECT_EQ(log.texts,
            (std::vector<std::string>{"Unexpected control request #{200 0 0 {1 0 0 0 0} 0}",
                                      "Shutdown HTTP Server"}));
}

// Pausing changes the tick rate and nothing else: every 500 ms while running, every 2 s while
// paused, every 500 ms again after continue.
TEST(ControlLoop, PauseSlowsTheTicksAndContinueRestoresThem) {
  platform::FakeClock clock;
  platform::RequestChannel requests;
  FakeLogOnly log;
  struct Tick {
    platform::TimePoint at;
    bool paused;
  };
  std::vector<Tick> ticks;
  bool paused = false;
  // Each tick records its time and whether the loop is paused. Ticks 4, 9 and 14 send pause,
  // continue and stop from inside on_tick, so each takes effect on the following wait.
  winservice handler(clock, log, [&] {
    ticks.push_back({clock.Now(), paused});
    const size_t n = ticks.size();
    if (n == 4) {
      requests.Send(Request(2));
      paused = true;
    } else if (n == 9) {
      requests.Send(Request(3));
      paused = false;
    } else if (n == 14) {
      requests.Send(Request(1));
    }
  });
  RecordingSink sink(clock);
  handler.Execute({}, requests, sink);
  ASSERT_EQ(ticks.size(), 14u);

  // The gaps between ticks of one state; the first tick after a switch comes on the other
  // ticker's own beat, so the gap across a switch is left out.
  std::vector<std::chrono::milliseconds> running, pausing;
  for (size_t i = 1; i < ticks.size(); ++i) {
    if (ticks[i].paused != ticks[i - 1].paused) continue;
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(ticks[i].at - ticks[i - 1].at);
    (ticks[i].paused ? pausing : running).push_back(gap);
  }
  using Gaps = std::vector<std::chrono::milliseconds>;
  EXPECT_EQ(pausing, Gaps(pausing.size(), 2000ms));
  EXPECT_EQ(running, Gaps(running.size(), 500ms));
  // Ticks 1–4 run (3 gaps), ticks 5–9 are paused (4 gaps) and ticks 10–14 run (4 gaps): 7 running
  // gaps and 4 paused gaps in all.
  EXPECT_EQ(pausing.size(), 4u);
  EXPECT_EQ(running.size(), 7u);
  // The first tick comes one full period after the clock's start at time zero.
  EXPECT_EQ(ticks.front().at - platform::TimePoint{}, 500ms);
}

}  // namespace
}  // namespace verolin::service
