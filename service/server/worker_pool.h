#pragma once
// Reused threads for work that may block for long (a request waiting up to 20 s on the cloud or
// a printer). A task runs on the thread that became idle last (its stack and caches still warm,
// and the others left to end), or on a new one while fewer than the bound exist; past the bound
// it waits for the next thread to finish, first come first served, or until the moment it gives
// up. A thread without work for the idle time ends, so a burst leaves no threads behind.

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/error.h"
#include "service/server/admission.h"

namespace verolin::server {

class WorkerPool {
 public:
  // Starts a detached thread running `body`; throws std::system_error, as std::thread does, when
  // it cannot (a thread or process limit).
  using StartThread = std::function<void(std::function<void()> body)>;

  // `start` empty: a thread with the stack of kDecodingThreadStack (common/thread_start.h).
  WorkerPool(size_t max_threads, std::chrono::milliseconds idle_end, StartThread start = {});
  ~WorkerPool();  // Shutdown()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  using Clock = std::chrono::steady_clock;

  // Runs `task` (which must not throw) on a worker. Fails, without running it, when a thread was
  // needed and could not be started (the reason the thread gave), or after Shutdown. Past the
  // bound the task waits; when no thread has taken it by `give_up_at`, `gave_up` (which must not
  // throw either) runs instead, on the pool's one watching thread, and `task` never runs.
  Error Run(std::function<void()> task, Clock::time_point give_up_at = Clock::time_point::max(),
            std::function<void()> gave_up = {});

  // No task starts from now on: Run fails, and each task waiting for a thread gives up at once
  // (its `gave_up` runs on the calling thread). Tasks already running end as they do.
  void StopStarting();

  // Waits until every task has run and every thread has ended. Safe to call more than once.
  void Shutdown();

  // Threads alive: running a task or idle; and those of them waiting for a task.
  size_t threads() const;
  size_t idle_threads() const;
  // Tasks waiting for a thread.
  size_t waiting() const;
  // Whether any task waits for a thread, without the lock (a moment's view). Safe across threads.
  bool AnyWaiting() const { return any_waiting_.load(std::memory_order_relaxed); }

 private:
  // A thread waiting for a task; Run hands one over in `task`.
  struct Idle {
    std::condition_variable wake;  // a task handed over, or shutting down
    std::function<void()> task;
  };

  void Work(std::function<void()> first);
  // The watching thread: runs `gave_up` of the tasks whose moment comes, while any waits.
  void Watch();
  // REQUIRES: mu_ held. Starts the watching thread unless it runs (or cannot start: the tasks
  // then wait for a thread however long it takes, until the next task tries again).
  void StartWatching(std::unique_lock<std::mutex>& lock);

  const size_t max_threads_;
  const std::chrono::milliseconds idle_end_;
  StartThread start_;

  mutable std::mutex mu_;
  std::condition_variable ended_;  // a thread ended
  std::condition_variable watch_;  // a task waits with a moment to give up, or shutting down
  // Guarded by mu_: tasks past the bound, waiting for a thread to finish its task.
  WaitingTasks queue_;
  bool watching_ = false;    // guarded by mu_: the watching thread runs
  std::atomic<bool> any_waiting_{false};  // written under mu_ as queue_ changes
  std::vector<std::shared_ptr<Idle>> idle_;  // guarded by mu_: the thread idle last at the back
  size_t threads_ = 0;       // guarded by mu_
  bool shut_down_ = false;   // guarded by mu_
  bool stopping_ = false;    // guarded by mu_: StopStarting was called
};

}  // namespace verolin::server
