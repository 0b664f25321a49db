#pragma once
// Reused threads for work that may block for long (a request waiting up to 20 s on the cloud or
// a printer). A task runs on the thread that became idle last (its stack and caches still warm,
// and the others left to end), or on a new one while fewer than the bound exist; past the bound
// it waits for the next thread to finish, first come first served, until its owner takes it back
// (Withdraw). A thread waits on nothing but the queue, and one without work for the idle time
// ends, so a burst leaves no threads behind.

#include <chrono>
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

  using Ticket = WaitingTasks::Ticket;

  // Runs `task` (which must not throw) on a worker. Fails, without running it, when a thread was
  // needed and could not be started (the reason the thread gave), or after StopStarting. Past the
  // bound the task waits, and `*waiting` (when given) is set to its ticket; else to 0.
  Error Run(std::function<void()> task, Ticket* waiting = nullptr);

  // Takes back a task still waiting for a thread: it never runs. False when a thread took it.
  bool Withdraw(Ticket ticket);

  // No task starts from now on: Run fails, and the tasks still waiting run only if a thread had
  // taken them already (their owners withdraw them). Tasks running end as they do.
  void StopStarting();

  // Waits until every task has run and every thread has ended; tasks still waiting are dropped.
  // Safe to call more than once.
  void Shutdown();

  // Threads alive: running a task or idle; and those of them waiting for a task.
  size_t threads() const;
  size_t idle_threads() const;
  // Tasks waiting for a thread.
  size_t waiting() const;

 private:
  // A thread waiting for a task; Run hands one over in `task`.
  struct Idle {
    std::condition_variable wake;  // a task handed over, or shutting down
    std::function<void()> task;
  };

  void Work(std::function<void()> first);

  const size_t max_threads_;
  const std::chrono::milliseconds idle_end_;
  StartThread start_;

  mutable std::mutex mu_;
  std::condition_variable ended_;  // a thread ended
  // Guarded by mu_: tasks past the bound, waiting for a thread to finish its task.
  WaitingTasks queue_;
  std::vector<std::shared_ptr<Idle>> idle_;  // guarded by mu_: the thread idle last at the back
  size_t threads_ = 0;       // guarded by mu_
  bool shut_down_ = false;   // guarded by mu_
  bool stopping_ = false;    // guarded by mu_: StopStarting was called
};

}  // namespace verolin::server
