#pragma once
// A service manager for tests: services in memory, scripted failures and states, every call and
// event-log entry recorded.

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/service_manager/service_manager.h"

namespace platform {

struct FakeEvent {
  EventType type;
  uint32_t id;
  std::string text;
};

// Shared state of the fake; tests read and script it.
struct FakeServiceWorld {
  std::mutex mu;
  std::map<std::string, ServiceConfig> services;
  std::vector<std::string> calls;  // "create Verolin", "start Verolin is manual-started", ...
  std::vector<FakeEvent> events;
  std::map<std::string, std::string> fail;  // call name ("connect", "create", ...) -> error text
  std::deque<State> query_states;           // states Query returns in turn; then the last again
  State last_state = State::kStopped;
  bool interactive = true;
  std::string interactive_error;  // non-empty: the interactive check fails with it
  std::vector<std::string> sources;
};

// A platform whose parts all act on `world`. The dispatcher runs the handler at once on the
// calling thread with `requests` and records statuses into world.calls as "status N".
ServicePlatform FakeServicePlatform(FakeServiceWorld& world, RequestChannel& requests);

}  // namespace platform
