// The bounded wait for the client's lock and the stop: a call that changes the register waits
// only until its deadline, sends nothing that would start after it, and the stop ends every such
// wait at once.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "service/tolvena/fiscal_fixture.h"

namespace verolin::tolvena {
namespace {

using namespace std::chrono_literals;

// What ends the wait or the session: its deadline, or the service's stop.
enum class End { kDeadline, kStop };

class ClientLockTest : public FiscalTest, public ::testing::WithParamInterface<End> {
 protected:
  bool stop() const { return GetParam() == End::kStop; }
};

TEST_P(ClientLockTest, AWaitEndsAtItsDeadlineOrAtOnceAtTheStop) {
  Start();
  auto holder = client_->Lock();
  const auto start = Clock::now();
  const auto deadline = start + (stop() ? 30s : 300ms);
  auto waiter = std::async(std::launch::async, [&] { return client_->LockUntil(deadline).has_value(); });
  if (stop()) {
    std::this_thread::sleep_for(100ms);
    client_->Stop();
  }
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(waiter.get());
  const auto waited = Clock::now() - start;
  if (stop()) {
    EXPECT_LT(waited, 10s);
    EXPECT_FALSE(client_->LockUntil(Clock::now() + 1h).has_value()) << "no new wait after the stop";
  } else {
    EXPECT_GE(waited, 300ms);
  }
}

TEST_P(ClientLockTest, NoCloudRequestStartsAfterTheDeadlineOrTheStop) {
  Start();
  auto session = client_->LockUntil(Clock::now() + (stop() ? 1h : 200ms));
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->Connect().ok()) << "before the deadline the calls go out";
  EXPECT_FALSE(session->withheld());
  cloud_->ClearRequests();
  if (stop()) {
    client_->Stop();
  } else {
    std::this_thread::sleep_until(Clock::now() + 250ms);
  }
  EXPECT_FALSE(session->Connect().ok());
  EXPECT_TRUE(session->withheld());
  EXPECT_TRUE(cloud_->Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Ends, ClientLockTest, ::testing::Values(End::kDeadline, End::kStop),
                         [](const auto& info) { return info.param == End::kStop ? "Stop" : "Deadline"; });

TEST_F(FiscalTest, TheLockGivenBackBeforeTheDeadlineIsTaken) {
  Start();
  std::optional<Tolvena::Session> holder = client_->Lock();
  auto waiter = std::async(std::launch::async, [&] {
    auto session = client_->LockUntil(Clock::now() + 30s);
    return session && session->Login().ok() && !session->withheld();
  });
  std::this_thread::sleep_for(50ms);
  holder.reset();
  EXPECT_TRUE(waiter.get());
}

}  // namespace
}  // namespace verolin::tolvena
