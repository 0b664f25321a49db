/*
 * Table-driven checks of each deadline function; every moment is an offset from one t0, so each
 * expectation reads as a plain duration.
 */
#include "service/server/deadlines.h"

#include <gtest/gtest.h>

namespace verolin::server {
namespace {

using namespace std::chrono_literals;
using T = DeadlineClock::time_point;

// Read once; the functions under test take no clock, so only offsets from it matter.
const T t0 = DeadlineClock::now();

TEST(Deadlines, AHeadEndsFromItsFirstByteAnIdleConnectionFromItsWait) {
  Timeouts to;
  to.head = 10s;
  to.idle = 120s;
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> first_byte;  // after the wait began
    std::chrono::milliseconds want;                        // after the wait began
  } cases[] = {
      {"no byte yet: the idle bound", std::nullopt, 120s},
      {"a byte at once: the head's own", 0ms, 10s},
      {"a byte after 100 s: 10 s from it, past the idle bound", 100s, 110s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<T> started;
    // An empty first_byte leaves started empty, which selects the idle bound.
    if (c.first_byte) started = t0 + *c.first_byte;
    EXPECT_EQ(HeadDeadline(to, t0, started), t0 + c.want);
  }
}

TEST(Deadlines, ABodyReadEndsAtItsTimeOutItsTotalOrItsMinimumRate) {
  Timeouts to;
  to.body_read = 30s;
  to.body_total = 300s;
  to.body_rate_after = 20s;
  to.body_min_rate = 500;
  struct Case {
    const char* name;
    uint64_t bytes;
    std::chrono::milliseconds now;  // after the body began
    std::chrono::milliseconds want;
    // True only when the rate bound comes first: with 50,000 bytes rate_end is 100 s while the
    // read ends at 30 s, so that timeout is no rate failure.
    bool too_slow;  // a read that timed out then was too slow
  } cases[] = {
      {"nothing yet: the rate is checked after 20 s", 0, 0ms, 20s, true},
      {"5,000 bytes: still 20 s", 5000, 1s, 20s, true},
      {"50,000 bytes carry the rate to 100 s, the read ends at 30 s", 50000, 0ms, 30s, false},
      {"50,000 bytes at 80 s: the rate ends first, at 100 s", 50000, 80s, 100s, true},
      {"fast enough near the end: the total bound", 1000000, 290s, 300s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With 5,000 bytes at 1 s the rate gives 10 s, raised to body_rate_after of 20 s; read_end is
    // min(31 s, 300 s), so 20 s wins.
    BodyReadDeadline d = BodyReadDeadlineAt(to, t0, c.bytes, t0 + c.now);
    EXPECT_EQ(d.at(), t0 + c.want);
    EXPECT_EQ(d.TooSlowAt(d.at()), c.too_slow);
    // A millisecond before either bound, nothing is too slow yet.
    EXPECT_FALSE(d.TooSlowAt(d.at() - 1ms));
  }
}

TEST(Deadlines, TheStopGivesEachWaitItsGraceFromTheStopOrFromItsOwnStart) {
  Timeouts to;
  to.stop_grace = 5s;
  const T stop_end = t0 + 5s;  // Stop came at t0
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> grace_from;
    std::chrono::milliseconds want;
  } cases[] = {
      {"a wait with no start of its own", std::nullopt, 5s},
      {"a reply begun before the stop", -2s, 5s},
      {"a reply begun 3 s after the stop", 3s, 8s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case with no start of its own passes min(), StopBound's sign for none.
    const T from = c.grace_from ? t0 + *c.grace_from : T::min();
    EXPECT_EQ(StopBound(to, stop_end, from), t0 + c.want);
  }
}

TEST(Deadlines, KeepAliveTellsTheIdleBoundInWholeSeconds) {
  struct Case {
    std::chrono::milliseconds idle;
    const char* want;
  } cases[] = {{120s, "timeout=120"}, {1500ms, "timeout=1"}, {400ms, "timeout=1"}};
  // 1500 ms truncates to 1 s; 400 ms truncates to 0 and is raised to 1.
  for (const Case& c : cases) EXPECT_EQ(KeepAliveText(c.idle), c.want);
}

}  // namespace
}  // namespace verolin::server
