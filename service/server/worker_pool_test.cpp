#include "service/server/worker_pool.h"

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace verolin::server {
namespace {

using namespace std::chrono_literals;

// Polls `done` until it holds or 10 s passed; whether it held.
template <typename Condition>
bool Within10s(Condition done) {
  auto end = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A start_thread that counts the threads it starts.
struct CountingStart {
  std::atomic<int> starts{0};
  WorkerPool::StartThread Fn() {
    return [this](std::function<void()> body) {
      ++starts;
      std::thread(std::move(body)).detach();
    };
  }
};

TEST(WorkerPool, AnIdleThreadTakesTheNextTask) {
  CountingStart start;
  WorkerPool pool(8, 60s, start.Fn());
  for (int i = 0; i < 5; ++i) {
    std::promise<void> ran;
    ASSERT_FALSE(pool.Run([&ran] { ran.set_value(); }));
    ran.get_future().get();
    ASSERT_TRUE(Within10s([&] { return pool.idle_threads() == 1; }));
  }
  EXPECT_EQ(start.starts, 1);
  EXPECT_EQ(pool.threads(), 1u);
}

// Of several idle threads, the one that finished last takes the next task, so the others can end.
TEST(WorkerPool, TheThreadIdleLastTakesTheNextTask) {
  WorkerPool pool(8, 60s);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(pool.Run([&running, released] {
      ++running;
      released.wait();
    }));
  }
  ASSERT_TRUE(Within10s([&] { return running == 3; }));
  release.set_value();
  ASSERT_TRUE(Within10s([&] { return pool.idle_threads() == 3; }));
  std::vector<std::thread::id> ran_on;
  for (int i = 0; i < 5; ++i) {
    std::promise<std::thread::id> ran;
    ASSERT_FALSE(pool.Run([&ran] { ran.set_value(std::this_thread::get_id()); }));
    ran_on.push_back(ran.get_future().get());
    ASSERT_TRUE(Within10s([&] { return pool.idle_threads() == 3; }));
  }
  EXPECT_EQ(ran_on, std::vector<std::thread::id>(5, ran_on.front()));
  EXPECT_EQ(pool.threads(), 3u);
}

// Blocking tasks run side by side up to the bound; one more waits for a thread to come free.
TEST(WorkerPool, TasksRunSideBySideUpToTheBound) {
  CountingStart start;
  WorkerPool pool(3, 60s, start.Fn());
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running{0}, finished{0};
  for (int i = 0; i < 4; ++i) {
    ASSERT_FALSE(pool.Run([&, released] {
      ++running;
      released.wait();
      ++finished;
    }));
  }
  ASSERT_TRUE(Within10s([&] { return running == 3; }));
  EXPECT_EQ(start.starts, 3);
  release.set_value();
  ASSERT_TRUE(Within10s([&] { return finished == 4; }));
  EXPECT_EQ(start.starts, 3);
}

// Past the bound a task waits, first come first served, with a ticket; one taken back never runs,
// and one a thread took cannot be taken back. Once the pool stops starting, a waiting task waits
// for its owner to take it back, and no more are taken.
TEST(WorkerPool, AWaitingTaskTakenBackNeverRuns) {
  for (bool stop_starting : {false, true}) {
    SCOPED_TRACE(stop_starting);
    WorkerPool pool(1, 60s);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex mu;
    std::string log;  // what ran, in order
    auto note = [&](std::string what) {
      std::lock_guard lock(mu);
      log += what + " ";
    };
    std::promise<void> busy;
    WorkerPool::Ticket ticket = 1;
    ASSERT_FALSE(pool.Run([&, released] {
      busy.set_value();
      released.wait();
      note("busy");
    }, &ticket));
    EXPECT_EQ(ticket, 0u) << "a task that started at once has no ticket";
    busy.get_future().wait();
    std::vector<WorkerPool::Ticket> tickets;
    for (const char* name : {"a", "b", "c"}) {
      ASSERT_FALSE(pool.Run([&, name] { note(name); }, &ticket));
      EXPECT_NE(ticket, 0u);
      tickets.push_back(ticket);
    }
    EXPECT_TRUE(pool.Withdraw(tickets[1]));
    EXPECT_FALSE(pool.Withdraw(tickets[1]));
    if (stop_starting) {
      pool.StopStarting();
      EXPECT_TRUE(pool.Run([] {}));
      EXPECT_TRUE(pool.Withdraw(tickets[0]));
    }
    release.set_value();
    if (!stop_starting) {
      ASSERT_TRUE(Within10s([&] { return pool.waiting() == 0; }));
      EXPECT_FALSE(pool.Withdraw(tickets[0]));
    }
    pool.Shutdown();
    EXPECT_EQ(log, stop_starting ? "busy " : "busy a c ");
  }
}

TEST(WorkerPool, IdleThreadsEnd) {
  WorkerPool pool(4, 20ms);
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(pool.Run([&ran] { ++ran; }));
  ASSERT_TRUE(Within10s([&] { return pool.threads() == 0; }));
  EXPECT_EQ(ran, 3);
}

TEST(WorkerPool, AThreadThatCannotStartFailsTheTaskOnly) {
  int starts = 0;
  WorkerPool pool(4, 60s, [&starts](std::function<void()> body) {
    if (starts++ == 0) throw std::system_error(EAGAIN, std::generic_category(), "Resource temporarily unavailable");
    std::thread(std::move(body)).detach();
  });
  bool first_ran = false;
  Error err = pool.Run([&first_ran] { first_ran = true; });
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "Resource temporarily unavailable: Resource temporarily unavailable");
  EXPECT_EQ(pool.threads(), 0u);
  std::promise<void> ran;
  ASSERT_FALSE(pool.Run([&ran] { ran.set_value(); }));
  ran.get_future().get();
  pool.Shutdown();
  EXPECT_FALSE(first_ran);
}

TEST(WorkerPool, ShutdownWaitsForTheRunningTaskAndRefusesMore) {
  WorkerPool pool(4, 60s);
  std::promise<void> started, release;
  std::atomic<bool> finished{false};
  ASSERT_FALSE(pool.Run([&] {
    started.set_value();
    release.get_future().wait();
    finished = true;
  }));
  started.get_future().wait();
  auto shutdown = std::async(std::launch::async, [&pool] { pool.Shutdown(); });
  EXPECT_EQ(shutdown.wait_for(100ms), std::future_status::timeout);
  release.set_value();
  shutdown.get();
  EXPECT_TRUE(finished);
  EXPECT_EQ(pool.threads(), 0u);
  EXPECT_TRUE(pool.Run([] {}));
}

}  // namespace
}  // namespace verolin::server
