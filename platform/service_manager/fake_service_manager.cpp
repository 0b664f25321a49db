/*
 * Implements the test platform: every part holds a reference to one FakeServiceWorld and, under
 * its mutex, appends a text for each call to world.calls and then looks up a scripted error in
 * world.fail. Failure keys name the kind of operation, not the service, so scripting "start" fails
 * the start of every service. Open and Create hand out FakeService objects that share the world's
 * services map and its query_states queue. The dispatcher runs the handler synchronously, between
 * a "dispatch" and a "dispatch end" record.
 */
#include "platform/service_manager/fake_service_manager.h"

#include "common/gofmt.h"

namespace platform {
namespace {

using verolin::Error;
using verolin::Result;

// Records the call and returns its scripted failure, if any. REQUIRES: world.mu held.
Error Call(FakeServiceWorld& w, const std::string& what, const std::string& key) {
  // The call is recorded before the failure lookup, so a scripted failure still shows in
  // world.calls; `what` carries names and arguments while `key` is the bare operation.
  w.calls.push_back(what);
  auto it = w.fail.find(key);
  return it == w.fail.end() ? Error() : Error::New(it->second);
}

class FakeService final : public Service {
 public:
  FakeService(FakeServiceWorld& w, std::string name) : w_(w), name_(std::move(name)) {}

  Error Start(const std::vector<std::string>& args) override {
    std::lock_guard lock(w_.mu);
    std::string what = "start " + name_;
    // For name "Verolin" with args {"is", "manual-started"} this builds "start Verolin is
    // manual-started".
    for (const auto& a : args) what += " " + a;
    return Call(w_, what, "start");
  }
  Error Control(platform::Control control, Status* status) override {
    std::lock_guard lock(w_.mu);
    // Recorded as, e.g., "control Verolin 1" for kStop; on success only status->state is written,
    // and the other fields keep what the caller passed.
    if (Error err = Call(w_, verolin::Sprintf("control %s %d", name_, static_cast<int>(control)),
                         "control"))
      return err;
    status->state = NextState();
    return {};
  }
  Result<Status> Query() override {
    std::lock_guard lock(w_.mu);
    if (Error err = Call(w_, "query " + name_, "query")) return err;
    Status s;
    s.state = NextState();
    return s;
  }
  Error Delete() override {
    std::lock_guard lock(w_.mu);
    if (Error err = Call(w_, "delete " + name_, "delete")) return err;
    // Removing the entry makes a later Open of this name fail, while FakeService objects already
    // handed out keep working on the name.
    w_.services.erase(name_);
    return {};
  }

 private:
  // Pops the next scripted state into last_state, or repeats last_state once the queue is empty;
  // with a queue {kStartPending, kRunning}, calls return kStartPending, kRunning, kRunning, and so
  // on, and kStopped if nothing was ever queued. Control and Query both draw from this one
  // sequence.
  State NextState() {
    if (!w_.query_states.empty()) {
      w_.last_state = w_.query_states.front();
      w_.query_states.pop_front();
    }
    return w_.last_state;
  }
  FakeServiceWorld& w_;
  std::string name_;
};

class FakeManager final : public ServiceManager {
 public:
  explicit FakeManager(FakeServiceWorld& w) : w_(w) {}
  Result<std::unique_ptr<Service>> Open(const std::string& name) override {
    std::lock_guard lock(w_.mu);
    if (Error err = Call(w_, "open " + name, "open")) return err;
    // The existence check comes after the scripted "open" failure, so that failure wins over a
    // missing service; the text matches the one SystemdManager returns.
    if (!w_.services.count(name))
      return Error::New("The specified service does not exist as an installed service.");
    return std::unique_ptr<Service>(std::make_unique<FakeService>(w_, name));
  }
  Result<std::unique_ptr<Service>> Create(const ServiceConfig& c) override {
    std::lock_guard lock(w_.mu);
    if (Error err = Call(w_, "create " + c.name, "create")) return err;
    // A second Create of the same name overwrites the stored config without error.
    w_.services[c.name] = c;
    return std::unique_ptr<Service>(std::make_unique<FakeService>(w_, c.name));
  }

 private:
  FakeServiceWorld& w_;
};

class FakeLog final : public EventLog {
 public:
  explicit FakeLog(FakeServiceWorld& w) : w_(w) {}
  Error Write(EventType type, uint32_t id, const std::string& text) override {
    std::lock_guard lock(w_.mu);
    // The log writes nothing to world.calls; it only checks the "eventlog" key and appends to
    // world.events.
    auto it = w_.fail.find("eventlog");
    if (it != w_.fail.end()) return Error::New(it->second);
    w_.events.push_back({type, id, text});
    return {};
  }

 private:
  FakeServiceWorld& w_;
};

class FakeSources final : public EventSources {
 public:
  explicit FakeSources(FakeServiceWorld& w) : w_(w) {}
  Error Install(const std::string& name) override {
    std::lock_guard lock(w_.mu);
    if (Error err = Call(w_, "source install " + name, "source install")) return err;
    w_.sources.push_back(name);
    return {};
  }
  Error Remove(const std::string& name) override {
    std::lock_guard lock(w_.mu);
    // Remove leaves world.sources as it is.
    return Call(w_, "source remove " + name, "source remove");
  }

 private:
  FakeServiceWorld& w_;
};

class RecordingStatus final : public StatusSink {
 public:
  explicit RecordingStatus(FakeServiceWorld& w) : w_(w) {}
  void Report(const Status& s) override {
    std::lock_guard lock(w_.mu);
    // The state goes in as its number, e.g. kRunning gives "status 4".
    w_.calls.push_back(verolin::Sprintf("status %d", static_cast<int>(s.state)));
  }

 private:
  FakeServiceWorld& w_;
};

class FakeDispatcher final : public Dispatcher {
 public:
  FakeDispatcher(FakeServiceWorld& w, RequestChannel& requests) : w_(w), requests_(requests) {}
  Error Run(const std::string& name, ServiceHandler& handler) override {
    {
      // The lock is scoped so it is released before Execute: the handler's status reports and
      // service calls lock world.mu again, and std::mutex is not recursive.
      std::lock_guard lock(w_.mu);
      if (Error err = Call(w_, "dispatch " + name, "dispatch")) return err;
    }
    RecordingStatus status(w_);
    handler.Execute({}, requests_, status);
    std::lock_guard lock(w_.mu);
    // "dispatch end" is recorded only after the handler returns, so a scripted failure here is
    // returned after the handler has run.
    return Call(w_, "dispatch end", "dispatch end");
  }

 private:
  FakeServiceWorld& w_;
  RequestChannel& requests_;
};

}  // namespace

ServicePlatform FakeServicePlatform(FakeServiceWorld& world, RequestChannel& requests) {
  ServicePlatform p;
  // The lambdas and parts keep references to `world`, so it has to outlive the returned platform.
  p.connect = [&world]() -> Result<std::unique_ptr<ServiceManager>> {
    std::lock_guard lock(world.mu);
    if (Error err = Call(world, "connect", "connect")) return err;
    return std::unique_ptr<ServiceManager>(std::make_unique<FakeManager>(world));
  };
  p.event_log = std::make_unique<FakeLog>(world);
  p.event_sources = std::make_unique<FakeSources>(world);
  p.dispatcher = std::make_unique<FakeDispatcher>(world, requests);
  p.is_interactive = [&world]() -> Result<bool> {
    std::lock_guard lock(world.mu);
    // A non-empty interactive_error takes precedence over the interactive flag.
    if (!world.interactive_error.empty()) return Error::New(world.interactive_error);
    return world.interactive;
  };
  return p;
}

}  // namespace platform
