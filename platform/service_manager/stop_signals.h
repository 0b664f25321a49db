#pragma once
// SIGTERM and SIGINT as the stop request of a service on Linux. They are held blocked in every
// thread from the start of the program and taken by one thread of the dispatcher, so that no
// thread ever meets them with their default action: the first one stops the service, and one
// that comes while the stop is under way is written to the event log and changes nothing.

#include <cstdint>
#include <memory>

#include "platform/service_manager/service_manager.h"

namespace platform {

// Blocks SIGTERM and SIGINT in the calling thread, and so in every thread it starts later.
// Call before any thread starts. The mask passes to spawned programs too: RunProgram and
// SpawnDetached clear it in the child.
void HoldStopSignals();

// Runs the handler on the calling thread; the first SIGTERM or SIGINT reaches it as a stop
// request, every later one becomes a warning entry in `log` (with `event_id`). The handler does
// the whole stop before it returns. Holds the signals in the calling thread itself; a thread
// that was started before that, and does not hold them, could still take one.
std::unique_ptr<Dispatcher> NewSignalDispatcher(EventLog& log, uint32_t event_id);

}  // namespace platform
