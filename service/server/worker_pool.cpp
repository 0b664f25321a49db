#include "service/server/worker_pool.h"

#include <system_error>

#include "common/thread_start.h"

namespace verolin::server {

WorkerPool::WorkerPool(size_t max_threads, std::chrono::milliseconds idle_end, StartThread start)
    : max_threads_(max_threads), idle_end_(idle_end), start_(std::move(start)) {
  // Workers decode request bodies: their stack must hold the deepest one the reader takes.
  if (!start_) start_ = [](std::function<void()> body) { StartDetachedThread(kDecodingThreadStack, std::move(body)); };
}

WorkerPool::~WorkerPool() { Shutdown(); }

Error WorkerPool::Run(std::function<void()> task, Ticket* waiting) {
  if (waiting) *waiting = 0;
  std::unique_lock lock(mu_);
  if (shut_down_ || stopping_) return Error::New("the worker pool is shut down");
  if (!idle_.empty()) {
    std::shared_ptr<Idle> idle = std::move(idle_.back());
    idle_.pop_back();
    idle->task = std::move(task);
    // Woken after the unlock, so that it does not wake only to wait for the lock held here.
    lock.unlock();
    idle->wake.notify_one();
    return {};
  }
  if (threads_ >= max_threads_) {
    const Ticket ticket = queue_.Push(std::move(task));
    if (waiting) *waiting = ticket;
    return {};
  }
  ++threads_;
  lock.unlock();
  try {
    start_([this, task = std::move(task)]() mutable { Work(std::move(task)); });
  } catch (const std::system_error& e) {
    lock.lock();
    --threads_;
    ended_.notify_all();
    return Error::New(e.what());
  }
  return {};
}

bool WorkerPool::Withdraw(Ticket ticket) {
  std::lock_guard lock(mu_);
  return queue_.Withdraw(ticket);
}

void WorkerPool::Work(std::function<void()> first) {
  first();
  first = nullptr;  // what the task holds goes now, not when the thread ends
  // Shared with Run, which wakes it after letting go of the lock.
  auto self = std::make_shared<Idle>();
  std::unique_lock lock(mu_);
  for (;;) {
    std::function<void()> task;
    if (!queue_.empty() && !stopping_) {
      task = queue_.TakeOldest();
    } else if (!shut_down_) {
      idle_.push_back(self);
      self->wake.wait_for(lock, idle_end_, [&] { return self->task || shut_down_; });
      task = std::move(self->task);
      self->task = nullptr;
      // Still on the list when no task came (idle for the whole idle time, or shut down).
      if (!task) std::erase(idle_, self);
    }
    if (!task) break;
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  --threads_;
  ended_.notify_all();  // under the lock: Shutdown may destroy the pool right after
}

void WorkerPool::StopStarting() {
  std::lock_guard lock(mu_);
  stopping_ = true;
}

void WorkerPool::Shutdown() {
  std::unique_lock lock(mu_);
  shut_down_ = true;
  while (!queue_.empty()) queue_.TakeOldest();
  for (const auto& idle : idle_) idle->wake.notify_one();
  ended_.wait(lock, [this] { return threads_ == 0; });
}

size_t WorkerPool::threads() const {
  std::lock_guard lock(mu_);
  return threads_;
}

size_t WorkerPool::idle_threads() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

size_t WorkerPool::waiting() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

}  // namespace verolin::server
