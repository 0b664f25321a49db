#pragma once
// The server's shared state: the handler and options, the loops, the books, the worker pool and
// the stop. Set up on the thread that calls Server::Start before any loop runs; afterwards what
// the loops and workers read is either fixed or safe across threads, as said beside each.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "service/router/middleware.h"
#include "service/server/books.h"
#include "service/server/event_loop.h"
#include "service/server/log_limiter.h"
#include "service/server/net_types.h"
#include "service/server/server.h"
#include "service/server/worker_pool.h"

namespace verolin::server {

class Listener {
 public:
  Listener(router::Handler handler, Options options, std::string address);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // On the thread that calls Start: resolves the address and opens a listening socket per loop,
  // and sets the bounds from the limit of open files.
  Error Listen();
  // Serves until the stop or a broken listener, the first loop on the calling thread; the failure
  // that ended it.
  Error Run();
  // Any thread: the stop begins (once): nothing more is accepted or started, the requests waiting
  // for a thread are answered 503, idle connections close, replies get the stop grace.
  void BeginShutdown();
  // Any thread: serving ends with `failure` (the listener broke).
  void EndServing(Error failure);

  // Fixed once serving began: safe from any thread.
  const router::Handler& handler() const { return handler_; }
  const Options& options() const { return options_; }
  const std::string& address() const { return address_; }
  // Whether a request without a body is answered on the loop, never waiting.
  bool AnswersAtOnce(const http::request<http::buffer_body>& head) const;
  // The live body limit, in bytes.
  int64_t BodyLimit() const { return options_.body_limit ? options_.body_limit() : router::BodyLimit(8); }
  // The loop other than `from` whose connection waiting for a head has waited longest, past
  // Timeouts::evictable_after; null when there is none.
  Loop* LongestWaitingLoop(size_t from) const;
  size_t loop_count() const { return loops_.size(); }

  // Safe across threads.
  Books& books() { return books_; }
  WorkerPool& workers() { return workers_; }
  bool closing() const { return closing_.load(std::memory_order_acquire); }
  // Once the stop began, the end of a wait: the stop grace after the stop, or after `grace_from`
  // when that is later (a reply made after the grace still gets it).
  Clock::time_point StopBound(Clock::time_point grace_from) const;
  LogLimiter& accept_log() { return accept_log_; }
  LogLimiter& busy_log() { return busy_log_; }
  LogLimiter& failure_log() { return failure_log_; }
  // An error line for a failure that ended one connection (or one turn of a loop).
  void LogFailure(const std::string& what);

 private:
  const router::Handler handler_;
  const Options options_;
  const std::string address_;
  tcp::endpoint bound_;  // written by Listen
  Books books_;
  // Fixed after Listen (the loops whose thread cannot start stay, their listeners closed).
  std::vector<std::unique_ptr<Loop>> loops_;
  WorkerPool workers_;
  LogLimiter accept_log_, busy_log_, failure_log_;
  // Set once; stop_grace_end_ is written before closing_.
  std::atomic<bool> closing_{false};
  std::atomic<Clock::time_point> stop_grace_end_{Clock::time_point::max()};
  std::mutex failure_mu_;
  Error failure_;  // guarded by failure_mu_: what ended serving, other than the stop
};

}  // namespace verolin::server
