#include "service/server/admission.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace verolin::server {
namespace {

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

// Tasks named by a letter come in order; those withdrawn never run, the rest run first come
// first served, and a ticket taken already (run or withdrawn) withdraws nothing.
TEST(WaitingTasks, FirstComeFirstServedAndAWithdrawnTaskNeverRuns) {
  struct Case {
    const char* name;
    std::string pushed;
    size_t taken_first;     // tasks a thread takes before the withdrawals
    std::string withdrawn;  // by name, in this order
    std::string refused;    // of those, the ones not waiting any more
    std::string ran;        // all that ran, in order
  } cases[] = {
      {"none withdrawn", "abc", 0, "", "", "abc"},
      {"the oldest withdrawn", "abc", 0, "a", "", "bc"},
      {"one in the middle", "abcd", 0, "c", "", "abd"},
      {"withdrawn out of order", "abcde", 0, "db", "", "ace"},
      {"a task a thread took", "abc", 1, "ab", "a", "ac"},
      {"withdrawn twice", "ab", 0, "bb", "b", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitingTasks queue;
    std::string ran;
    std::vector<WaitingTasks::Ticket> tickets;
    for (char name : c.pushed) tickets.push_back(queue.Push([&ran, name] { ran += name; }));
    for (size_t i = 0; i < c.taken_first; ++i) queue.TakeOldest()();
    std::string refused;
    for (char name : c.withdrawn) {
      if (!queue.Withdraw(tickets[static_cast<size_t>(name - 'a')])) refused += name;
    }
    EXPECT_EQ(refused, c.refused);
    while (!queue.empty()) queue.TakeOldest()();
    EXPECT_EQ(ran, c.ran);
  }
}

}  // namespace
}  // namespace verolin::server
