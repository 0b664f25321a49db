// The real service against a cloud register that loses the answer to a receipt's close (after
// registering it, or before it served the call), and a caller that goes on as a till does: it
// closes again, opens the sale again, or cancels and rings it up. Each ends with the sale
// registered once and printed once, the caller told once when a receipt it was told had failed is
// registered after all, and the next sale served.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

using namespace std::chrono_literals;
using fake_cloud::Fault;
using fake_cloud::Route;

constexpr char kMayBeRegistered[] =
    "\nчек мог быть зарегистрирован в Tolvena; повторное закрытие зарегистрирует его не более одного раза";
constexpr char kToldRegisteredEnd[] = " зарегистрирован в Tolvena, но ответ был потерян; чек напечатан";

enum class Next { kCloseAgain, kOpenAgain, kCancel };

class LostAnswers : public testkit::ServiceTest {
 protected:
  Json Open() { return Call("POST", "/ticket/open", {{"ticket_type", "sale"}}); }
  void OpenWith(const std::string& name, double price) {
    ASSERT_EQ(Open()["code"], 200);
    ASSERT_EQ(Call("POST", "/ticket/addItem", Item(name, price))["code"], 200);
  }
  Json Close(double cash) { return Call("POST", "/ticket/close", {{"cash", cash}}); }

  // The print jobs that came within a moment (printing ends before the reply is written).
  std::vector<std::string> PrintedJobs() {
    std::vector<std::string> jobs;
    while (auto job = sink_.WaitForJob(jobs.empty() ? 2s : 300ms)) jobs.push_back(*job);
    return jobs;
  }
  size_t JobsWith(const std::vector<std::string>& jobs, const std::string& text) {
    size_t n = 0;
    for (const auto& job : jobs) n += job.find(text) != std::string::npos;
    return n;
  }
};

TEST_F(LostAnswers, EveryLossAndNextStepEndsInOneSalePrintedOnce) {
  struct Case {
    const char* name;
    Fault fault;
    bool registered;
    Next next;
  };
  // The service sends a registration once more on a new connection when the kept one closes
  // before the reply: each drop takes both. The time-out rows wait the 20 s request time-out.
  const Fault no_reply = Fault::RegisterThenDrop().Times(2);
  const Fault not_served = Fault::DropUnserved().Times(2);
  const Fault late = Fault::Delay(23s);
  const Case cases[] = {
      {"no reply, close again", no_reply, true, Next::kCloseAgain},
      {"no reply, open again", no_reply, true, Next::kOpenAgain},
      {"no reply, cancel", no_reply, true, Next::kCancel},
      {"time-out, open again", late, true, Next::kOpenAgain},
      {"time-out, cancel", late, true, Next::kCancel},
      {"not served, close again", not_served, false, Next::kCloseAgain},
      {"not served, open again", not_served, false, Next::kOpenAgain},
      {"not served, cancel", not_served, false, Next::kCancel},
  };
  size_t documents = Documents().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWith(c.name, 250);
    cloud_->AddFault(Route::kTicket, c.fault);
    Json lost = Close(250);
    cloud_->ClearFaults();
    ASSERT_EQ(lost["code"], 400) << lost.dump();
    EXPECT_TRUE(lost["error"].get<std::string>().ends_with(kMayBeRegistered)) << lost.dump();
    EXPECT_EQ(Documents().size(), documents + (c.registered ? 1 : 0));

    int told = 0;
    if (c.next == Next::kCloseAgain) {
      EXPECT_EQ(Close(250)["code"], 200);
    } else {
      Json given_up = c.next == Next::kCancel ? Call("GET", "/ticket/cancel") : Open();
      if (c.registered) {
        // An open replaces, a cancel discards; for this receipt both first settle it.
        ASSERT_EQ(given_up["code"], 400) << given_up.dump();
        EXPECT_TRUE(given_up["error"].get<std::string>().ends_with(kToldRegisteredEnd)) << given_up.dump();
        ++told;
      } else {
        ASSERT_EQ(given_up["code"], 200) << given_up.dump();
        if (c.next == Next::kCancel) {
          ASSERT_EQ(Open()["code"], 200);
        }
        ASSERT_EQ(Call("POST", "/ticket/addItem", Item(c.name, 250))["code"], 200);
        ASSERT_EQ(Close(250)["code"], 200);
      }
    }
    auto registered = Documents();
    ASSERT_EQ(registered.size(), documents + 1) << "registered twice or not at all";
    const auto& sale = registered.back();
    EXPECT_EQ(sale.body["items"][0]["commodity"]["name"], c.name);
    const std::string fiscal_sign = sale.reply["ticketNumber"];
    EXPECT_EQ(JobsWith(PrintedJobs(), fiscal_sign), 1u) << "the registered sale printed once";
    EXPECT_EQ(told, c.registered && c.next != Next::kCloseAgain ? 1 : 0);
    if (told) {
      EXPECT_EQ(Open()["code"], 200) << "told once: the next open goes on as usual";
      ASSERT_EQ(Call("GET", "/ticket/cancel")["code"], 200);
    }

    OpenWith(std::string("next after ") + c.name, 90);
    ASSERT_EQ(Close(90)["code"], 200) << "the next sale is served";
    documents += 2;
    ASSERT_EQ(Documents().size(), documents);
    EXPECT_EQ(JobsWith(PrintedJobs(), Documents().back().reply["ticketNumber"]), 1u);
  }
}

}  // namespace
}  // namespace verolin::system_test
