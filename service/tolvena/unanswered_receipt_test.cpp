// A receipt whose close got no answer: whatever the caller does next (close again, open a new
// receipt, cancel), the sale ends registered once and printed once, the caller is told once when
// a receipt it was told had failed is registered, and the next sale is served.

#include <gtest/gtest.h>

#include <ostream>

#include "service/tolvena/fiscal_fixture.h"
#include "service/tolvena/receipt.h"
#include "service/tolvena/shift.h"
#include "service/tolvena/unanswered_receipt.h"

namespace verolin::tolvena {
namespace {

using namespace std::chrono_literals;
using fake_cloud::Fault;
using fake_cloud::Route;

// How the answer to the first close is lost.
enum class Loss {
  kRegisteredNoReply,  // registered, the connection dropped before the reply (kept and new one)
  kRegisteredLate,     // registered, the reply came after the request time-out
  kNotServed,          // the connection dropped before the cloud served it (both connections)
};

// What the caller does next.
enum class Next { kCloseAgain, kOpenAgain, kCancel };

struct Case {
  const char* name;
  Loss loss;
  Next next;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

constexpr char kToldRegistered[] = "чек №5 зарегистрирован в Tolvena, но ответ был потерян; чек напечатан";
constexpr auto kRequestTimeout = 700ms;

class UnansweredReceiptTest : public FiscalTest, public ::testing::WithParamInterface<Case> {
 protected:
  void StartShort() { Start(OpenShift(), HttpTimeouts{.connect = 2s, .request = kRequestTimeout}); }

  Error Open() {
    auto s = client_->Lock();
    return OpenFiscalDoc(s, "sale", "", "", "", "", printer_.Printing()).error();
  }
  Error Add(double price) {
    auto s = client_->Lock();
    TicketItem item;
    item.Name = "Хлеб";
    item.Price = price;
    item.Quantity = 1;
    return AddItem(s, item);
  }
  Error Close(double cash) {
    auto s = client_->Lock();
    return CloseFiscalDoc(s, TicketPay{.Cash = cash}, printer_.Printing()).error();
  }
  Error Cancel() {
    auto s = client_->Lock();
    return CancelFiscalDoc(s, printer_.Printing());
  }
  // Opens, adds one item and closes: a whole sale.
  void RingUp(double price) {
    ASSERT_TRUE(Open().ok());
    ASSERT_TRUE(Add(price).ok());
    Error closed = Close(price);
    ASSERT_TRUE(closed.ok()) << closed.text();
  }
  // Opens the sale of 120 (document 5 of shift 7) and loses the answer to its close as `loss` says.
  void LoseTheClose(Loss loss) {
    ASSERT_TRUE(Open().ok());
    ASSERT_TRUE(Add(120).ok());
    switch (loss) {
      case Loss::kRegisteredNoReply:
        cloud_->AddFault(Route::kTicket, Fault::RegisterThenDrop().Times(2));
        break;
      case Loss::kRegisteredLate:
        cloud_->AddFault(Route::kTicket, Fault::Delay(kRequestTimeout + 500ms));
        break;
      case Loss::kNotServed:
        cloud_->AddFault(Route::kTicket, Fault::DropUnserved().Times(2));
        break;
    }
    Error lost = Close(120);
    ASSERT_FALSE(lost.ok());
    EXPECT_TRUE(lost.message().ends_with(kMayBeRegistered)) << lost.message();
    cloud_->ClearFaults();
    if (loss == Loss::kRegisteredLate) std::this_thread::sleep_for(600ms);  // the late reply is gone
  }
  bool ReceiptOpen() { return client_->Lock().ticket().has_value(); }
  size_t Sales() {
    size_t n = 0;
    for (const auto& d : Documents()) n += d.kind == "ticket";
    return n;
  }
};

TEST_P(UnansweredReceiptTest, TheSaleIsRegisteredAndPrintedOnce) {
  const Case& c = GetParam();
  StartShort();
  ASSERT_NO_FATAL_FAILURE(LoseTheClose(c.loss));
  const bool registered = c.loss != Loss::kNotServed;
  EXPECT_EQ(Sales(), registered ? 1u : 0u);
  EXPECT_TRUE(printer_.tickets.empty());

  int told = 0;
  switch (c.next) {
    case Next::kCloseAgain: {
      Error closed = Close(120);
      EXPECT_TRUE(closed.ok()) << closed.text();
      break;
    }
    case Next::kOpenAgain:
    case Next::kCancel: {
      Error given_up = c.next == Next::kOpenAgain ? Open() : Cancel();
      if (registered) {
        EXPECT_EQ(given_up.message(), kToldRegistered);
        EXPECT_FALSE(ReceiptOpen());
        ++told;
      } else {
        ASSERT_TRUE(given_up.ok()) << given_up.text();
        if (c.next == Next::kCancel) {
          ASSERT_TRUE(Open().ok());
        }
        ASSERT_TRUE(Add(120).ok());
        Error closed = Close(120);
        ASSERT_TRUE(closed.ok()) << closed.text();
      }
      break;
    }
  }
  EXPECT_EQ(Sales(), 1u);
  ASSERT_EQ(printer_.tickets.size(), 1u);
  EXPECT_EQ(printer_.tickets[0].shift_document_number, 5);
  EXPECT_FALSE(printer_.tickets[0].ticket_number.is_null()) << "printed with its fiscal sign";
  EXPECT_EQ(told, registered && c.next != Next::kCloseAgain ? 1 : 0);

  ASSERT_NO_FATAL_FAILURE(RingUp(80));  // the next sale
  EXPECT_EQ(Sales(), 2u);
  EXPECT_EQ(printer_.tickets.size(), 2u);
}

constexpr Case kCases[] = {
    {"NoReplyThenCloseAgain", Loss::kRegisteredNoReply, Next::kCloseAgain},
    {"NoReplyThenOpenAgain", Loss::kRegisteredNoReply, Next::kOpenAgain},
    {"NoReplyThenCancel", Loss::kRegisteredNoReply, Next::kCancel},
    {"LateReplyThenCloseAgain", Loss::kRegisteredLate, Next::kCloseAgain},
    {"LateReplyThenOpenAgain", Loss::kRegisteredLate, Next::kOpenAgain},
    {"LateReplyThenCancel", Loss::kRegisteredLate, Next::kCancel},
    {"NotServedThenCloseAgain", Loss::kNotServed, Next::kCloseAgain},
    {"NotServedThenOpenAgain", Loss::kNotServed, Next::kOpenAgain},
    {"NotServedThenCancel", Loss::kNotServed, Next::kCancel},
};

INSTANTIATE_TEST_SUITE_P(EveryLossAndNextStep, UnansweredReceiptTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The cloud cannot say what became of the receipt: the open and the cancel are refused saying so,
// the receipt stays, and closing it again registers it once.
TEST_F(UnansweredReceiptTest, WhenTheCloudCannotTellTheReceiptIsKept) {
  StartShort();
  ASSERT_NO_FATAL_FAILURE(LoseTheClose(Loss::kRegisteredNoReply));
  cloud_->AddFault(Route::kReprint, Fault::Reply(500, R"({"message":"internal"})"));
  cloud_->AddFault(Route::kRegister, Fault::Reply(500, R"({"message":"internal"})"));
  for (Error refused : {Open(), Cancel()}) {
    EXPECT_TRUE(refused.message().starts_with("не удалось узнать, зарегистрирован ли в Tolvena чек №5")) << refused.message();
    EXPECT_TRUE(refused.message().ends_with("повторное закрытие зарегистрирует его не более одного раза"));
    EXPECT_TRUE(ReceiptOpen());
  }
  EXPECT_TRUE(printer_.tickets.empty());
  ASSERT_TRUE(Close(120).ok());
  EXPECT_EQ(Sales(), 1u);
  EXPECT_EQ(printer_.tickets.size(), 1u);
}

// Items added after the lost close do not hide the registration of the receipt as it was sent.
TEST_F(UnansweredReceiptTest, ItemsAddedAfterTheLostCloseDoNotHideIt) {
  StartShort();
  ASSERT_NO_FATAL_FAILURE(LoseTheClose(Loss::kRegisteredNoReply));
  ASSERT_TRUE(Add(30).ok());
  EXPECT_EQ(Open().message(), kToldRegistered);
  EXPECT_EQ(Sales(), 1u);
  EXPECT_EQ(printer_.tickets.size(), 1u);
}

// Another document took the receipt's number (a cash deposit): the receipt itself was not
// registered, and the open goes on silently.
TEST_F(UnansweredReceiptTest, ANumberTakenByAnotherDocumentIsNotTheReceipt) {
  StartShort();
  ASSERT_NO_FATAL_FAILURE(LoseTheClose(Loss::kNotServed));
  {
    auto s = client_->Lock();
    ASSERT_TRUE(CashInOutCom(s, 50, printer_.Printing()).ok());
  }
  ASSERT_TRUE(Open().ok());
  ASSERT_TRUE(Add(120).ok());
  ASSERT_TRUE(Close(120).ok());
  EXPECT_EQ(Sales(), 1u);
  EXPECT_EQ(Documents().back().number, 6);
}

}  // namespace
}  // namespace verolin::tolvena
