// A cash operation whose request got no answer: the register's record read again tells whether it
// was registered, so that it is printed once and the caller knows whether a repeat is safe.

#include <gtest/gtest.h>

#include <ostream>

#include "service/tolvena/fiscal_fixture.h"
#include "service/tolvena/shift.h"

namespace verolin::tolvena {
namespace {

using namespace std::chrono_literals;
using fake_cloud::Fault;
using fake_cloud::Route;

constexpr auto kRequestTimeout = 700ms;

struct Case {
  const char* name;
  Fault fault;
  bool registered;
  const char* last_line;  // of the error; empty: the operation succeeds
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class UnansweredCashTest : public FiscalTest, public ::testing::WithParamInterface<Case> {};

TEST_P(UnansweredCashTest, TheCountersTellWhetherItWasRegistered) {
  const Case& c = GetParam();
  Start(OpenShift(), HttpTimeouts{.connect = 2s, .request = kRequestTimeout});
  cloud_->AddFault(Route::kCash, c.fault);
  Error err = [&] {
    auto s = client_->Lock();
    return CashInOutCom(s, 50, printer_.Printing());
  }();
  EXPECT_EQ(Documents().size(), c.registered ? 1u : 0u);
  EXPECT_EQ(printer_.tickets.size(), c.registered ? 1u : 0u);
  if (*c.last_line == '\0') {
    EXPECT_TRUE(err.ok()) << err.text();
  } else {
    ASSERT_FALSE(err.ok());
    EXPECT_TRUE(err.message().starts_with("не удалось опросить серврер: ")) << err.message();
    EXPECT_TRUE(err.message().ends_with(std::string("\n") + c.last_line)) << err.message();
  }
}

const Case kCases[] = {
    {"RegisteredNoReply", Fault::RegisterThenDrop(), true, ""},
    {"RegisteredLateReply", Fault::Delay(kRequestTimeout + 500ms), true, ""},
    {"NotServed", Fault::DropUnserved(), false, "кассовый документ не зарегистрирован в Tolvena"},
};

INSTANTIATE_TEST_SUITE_P(EveryLoss, UnansweredCashTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The record cannot be read after the loss: the caller is told that it may have been registered.
TEST_F(FiscalTest, ACashOperationOfUnknownOutcomeSaysSo) {
  Start();
  cloud_->AddFault(Route::kCash, Fault::RegisterThenDrop());
  cloud_->AddFault(Route::kRegister, Fault::Patch(Json::object()));  // the operation's own read
  cloud_->AddFault(Route::kRegister, Fault::Reply(500, R"({"message":"internal"})"));
  Error err = [&] {
    auto s = client_->Lock();
    return CashInOutCom(s, 50, printer_.Printing());
  }();
  ASSERT_FALSE(err.ok());
  EXPECT_TRUE(err.message().ends_with("прежде чем повторить операцию, проверьте его в X-отчёте")) << err.message();
  EXPECT_EQ(Documents().size(), 1u);
  EXPECT_TRUE(printer_.tickets.empty());
}

}  // namespace
}  // namespace verolin::tolvena
