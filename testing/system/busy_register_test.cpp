// The real service with a slow cloud register and many calls at once: every call is answered
// within the 90 s the add-ins wait, and nothing is registered that was answered with a refusal
// or not answered at all. The stop ends every wait for the register at once.

#include <gtest/gtest.h>

#include <signal.h>

#include <future>
#include <string>
#include <vector>

#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using fake_cloud::Fault;
using fake_cloud::Route;

constexpr char kRegisterBusy[] = "касса занята другими операциями, операция не выполнена: ничего не зарегистрировано";
// The add-ins' wait for a reply.
constexpr auto kTillWait = 90s;

struct Answered {
  int code = 0;  // 0: no reply
  std::string error;
  Clock::duration took{};
};

class BusyRegister : public testkit::ServiceTest {
 protected:
  // One call on a connection of its own, as a till makes it.
  Answered Ask(const std::string& method, const std::string& path, const Json& body = nullptr) {
    testkit::HttpClient client("127.0.0.1", port_, std::chrono::milliseconds(kTillWait + 30s));
    const auto start = Clock::now();
    auto reply = client.Send(method, "/api/v1" + path, body.is_null() ? "" : body.dump());
    Answered out;
    out.took = Clock::now() - start;
    if (!reply.ok()) return out;
    Json envelope = Json::parse(reply->body, nullptr, false);
    out.code = reply->status;
    if (envelope.is_object()) out.error = envelope.value("error", "");
    return out;
  }
  // Starts `n` calls at once.
  std::vector<std::future<Answered>> AskAtOnce(size_t n, const std::string& method, const std::string& path,
                                               const Json& body = nullptr) {
    std::vector<std::future<Answered>> calls;
    for (size_t i = 0; i < n; ++i) {
      calls.push_back(std::async(std::launch::async, [=, this] { return Ask(method, path, body); }));
    }
    return calls;
  }
  size_t Kind(const std::string& kind) {
    size_t n = 0;
    for (const auto& d : Documents()) n += d.kind == kind;
    return n;
  }
};

// Each register lookup takes 2 s, and 30 status calls stand in front of a close (about 2 min of
// work): the close is answered in time, registered once when it says so and not at all when
// refused.
TEST_F(BusyRegister, ACloseBehindSlowCallsIsAnsweredInTimeAndRegisteredOnlyWhenItSaysSo) {
  ASSERT_EQ(Call("POST", "/ticket/open", {{"ticket_type", "sale"}})["code"], 200);
  ASSERT_EQ(Call("POST", "/ticket/addItem", Item("Хлеб", 120))["code"], 200);
  cloud_->AddFault(Route::kRegister, Fault::Delay(2s).Times(0));
  auto statuses = AskAtOnce(30, "GET", "/status");
  std::this_thread::sleep_for(500ms);
  Answered close = Ask("POST", "/ticket/close", {{"cash", 120}});
  for (auto& status : statuses) {
    Answered s = status.get();
    EXPECT_LT(s.took, kTillWait);
    EXPECT_NE(s.code, 0) << "every call is answered";
    if (s.code != 200) {
      EXPECT_EQ(s.error, kRegisterBusy);
    }
  }
  EXPECT_LT(close.took, kTillWait);
  std::this_thread::sleep_for(3s);  // nothing may come late
  if (close.code == 200) {
    EXPECT_EQ(Kind("ticket"), 1u);
  } else {
    EXPECT_EQ(close.code, 400);
    EXPECT_EQ(close.error, kRegisterBusy);
    EXPECT_EQ(Kind("ticket"), 0u);
  }
}

// 100 deposits at once with a cloud that takes 3 s for each: those answered 200 are registered,
// the others are refused in time and registered neither then nor later.
TEST_F(BusyRegister, HundredDepositsAtOnceAreEachAnsweredInTimeAndOnlyTheAcceptedRegistered) {
  cloud_->AddFault(Route::kCash, Fault::Delay(3s).Times(0));
  auto deposits = AskAtOnce(100, "POST", "/cashInOut", {{"cash", 10}});
  size_t accepted = 0, refused = 0;
  for (auto& deposit : deposits) {
    Answered d = deposit.get();
    EXPECT_LT(d.took, kTillWait);
    if (d.code == 200) {
      ++accepted;
    } else if (d.code == 503) {
      ++refused;  // the server had no room for it: it never reached the register
    } else {
      EXPECT_EQ(d.code, 400);
      EXPECT_EQ(d.error, kRegisterBusy);
      ++refused;
    }
  }
  EXPECT_GT(accepted, 0u);
  EXPECT_GT(refused, 0u) << "the register cannot take 100 deposits of 3 s in 90 s";
  std::this_thread::sleep_for(3s);  // nothing may come late
  EXPECT_EQ(Kind("cash"), accepted);
}

// The service stops while a deposit waits for the register: the wait ends at once with the
// refusal, and that deposit is never registered.
TEST_F(BusyRegister, TheStopEndsAWaitForTheRegisterAtOnce) {
  cloud_->AddFault(Route::kCash, Fault::Delay(8s).Times(0));
  auto first = std::async(std::launch::async, [this] { return Ask("POST", "/cashInOut", {{"cash", 10}}); });
  std::this_thread::sleep_for(1s);
  auto waiting = std::async(std::launch::async, [this] { return Ask("POST", "/cashInOut", {{"cash", 20}}); });
  std::this_thread::sleep_for(1s);
  const auto stop = Clock::now();
  ASSERT_EQ(::kill(service_->pid(), SIGTERM), 0);
  Answered w = waiting.get();
  EXPECT_LT(Clock::now() - stop, 4s) << "the wait ended at once";
  EXPECT_EQ(w.code, 400);
  EXPECT_EQ(w.error, kRegisterBusy);
  first.get();
  for (const auto& d : Documents()) EXPECT_NE(d.body["sum"]["bills"], "20") << "the refused deposit went out";
}

}  // namespace
}  // namespace verolin::system_test
