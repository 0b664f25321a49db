#include "service/server/admission.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace verolin::server {
namespace {

using namespace std::chrono_literals;

TEST(ShareDescriptors, ConnectionsTakeWhatTheServiceDoesNotKeep) {
  struct Case {
    const char* name;
    size_t limit, own, fixed;
    DescriptorShares want;
  } cases[] = {
      {"the unit's limit", 65536, 128, 0, {57232, 8176}},
      {"a shell's default limit", 1024, 96, 0, {812, 116}},
      {"a limit the service's own files fill", 100, 128, 0, {1, kFewestDraining}},
      {"a bound given, the rest drains", 65536, 128, 512, {512, 64896}},
      {"a bound given over the limit, draining at its least", 1024, 96, 2000, {2000, kFewestDraining}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DescriptorShares got = ShareDescriptors(c.limit, c.own, c.fixed);
    EXPECT_EQ(got.connections, c.want.connections);
    EXPECT_EQ(got.draining, c.want.draining);
  }
}

// Tasks named by a letter, each with the moment it gives up (none: it waits however long).
struct Waiting {
  char name;
  std::optional<std::chrono::milliseconds> gives_up_after;
};

std::string Names(const std::vector<WaitingTasks::Task>& tasks, std::string& ran) {
  std::string names;
  for (const auto& t : tasks) {
    ran.clear();
    t.gave_up();
    names += ran;
  }
  return names;
}

TEST(WaitingTasks, FirstComeFirstServedAndEachGivesUpAtItsOwnMoment) {
  using Clock = WaitingTasks::Clock;
  const Clock::time_point t0 = Clock::now();
  struct Case {
    const char* name;
    std::vector<Waiting> pushed;
    std::chrono::milliseconds now;
    std::string given_up;  // at `now`, in order
    std::string then_run;  // the rest, as threads take them
    std::optional<std::chrono::milliseconds> next_give_up;  // before `now`
  } cases[] = {
      {"none given up yet", {{'a', 10ms}, {'b', 20ms}}, 5ms, "", "ab", 10ms},
      {"the oldest given up", {{'a', 10ms}, {'b', 20ms}, {'c', 30ms}}, 20ms, "ab", "c", 10ms},
      {"exactly at the moment", {{'a', 10ms}}, 10ms, "a", "", 10ms},
      {"one without a moment waits on", {{'a', std::nullopt}, {'b', 10ms}, {'c', std::nullopt}}, 1h, "b", "ac", 10ms},
      {"moments out of order keep the rest in order", {{'a', 30ms}, {'b', 10ms}, {'c', 40ms}, {'d', 5ms}}, 12ms, "bd",
       "ac", 5ms},
      {"none has a moment", {{'a', std::nullopt}}, 1h, "", "a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitingTasks queue;
    std::string ran;
    for (const Waiting& w : c.pushed) {
      WaitingTasks::Task task;
      task.run = [&ran, n = w.name] { ran += n; };
      task.gave_up = [&ran, n = w.name] { ran += n; };
      if (w.gives_up_after) task.give_up_at = t0 + *w.gives_up_after;
      queue.Push(std::move(task));
    }
    std::optional<Clock::time_point> next = queue.NextGiveUp();
    EXPECT_EQ(next.has_value(), c.next_give_up.has_value());
    if (next && c.next_give_up) {
      EXPECT_EQ(*next, t0 + *c.next_give_up);
    }

    std::vector<WaitingTasks::Task> given_up = queue.TakeGivenUp(t0 + c.now);
    EXPECT_EQ(Names(given_up, ran), c.given_up);
    EXPECT_EQ(queue.size(), c.pushed.size() - c.given_up.size());
    ran.clear();
    while (!queue.empty()) queue.TakeOldest().run();
    EXPECT_EQ(ran, c.then_run);
  }
}

}  // namespace
}  // namespace verolin::server
