// Replies that never come, are cut off or cannot be read, for every operation that closes,
// registers or prints a document at the cloud: the failed call is the result, and where the cloud
// had done its work before the reply was lost, the text says so.

#include <gtest/gtest.h>

#include <ostream>

#include "service/tolvena/fiscal_operations.h"

namespace verolin::tolvena {
namespace {

using fake_cloud::Fault;
using fake_cloud::Json;
using fake_cloud::Route;

enum class Loss {
  kNoReply,  // the cloud does the work, then closes the connection without a reply
  kCut200,   // the cloud does the work; its 200 reply is cut in the middle of the body
  kCut400,   // a refusal cut in the middle of its body: nothing was done
  kUnreadable200,  // the cloud does the work; its whole 200 reply cannot be read
};

struct Case {
  const char* name;
  Operation operation;
  Route route;
  // What the cloud has done when a 200 reply is lost; empty when the operation changes nothing.
  const char* done;
  Loss loss;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

constexpr char kNoReply[] = "не удалось опросить серврер: ";
constexpr char kCut[] = "чтение ответа от сервера: ";

// The reader's error for the reply of kUnreadable200.
std::string Unreadable(Operation operation) {
  const bool shift = operation == Operation::kShiftClose || operation == Operation::kXReport;
  return std::string("json: cannot unmarshal string into Go struct field ") +
         (shift ? "ShiftResponse" : "TicketResponse") + ".shiftNumber of type int32";
}

class LostReplyTest : public OperationTest, public ::testing::WithParamInterface<Case> {};

TEST_P(LostReplyTest, TheFailedCallIsTheResult) {
  const Case& c = GetParam();
  Start();
  ASSERT_NO_FATAL_FAILURE(Prepare(c.operation));
  printer_.tickets.clear();
  const size_t documents = Documents().size();

  switch (c.loss) {
    case Loss::kNoReply:
      // Twice: a call the cloud may take again is sent once more on a new connection.
      cloud_->AddFault(c.route, Fault::RegisterThenDrop().Times(2));
      break;
    case Loss::kCut200:
      cloud_->AddFault(c.route, Fault::Cut());
      break;
    case Loss::kCut400:
      cloud_->AddFault(c.route, Fault::CutReply(400, R"({"code":"PERMISSION_ERROR","message":"no"})"));
      break;
    case Loss::kUnreadable200:
      cloud_->AddFault(c.route, Fault::Patch(Json{{"shiftNumber", "seven"}}));
      break;
  }
  const Error err = Run(c.operation);
  if (c.operation == Operation::kCash && c.loss == Loss::kNoReply) {
    // The register's counters show it registered: it is printed, and done.
    EXPECT_TRUE(err.ok()) << err.text();
    EXPECT_EQ(Documents().size(), documents + 1);
    EXPECT_EQ(printer_.tickets.size(), 1u);
    return;
  }
  ASSERT_FALSE(err.ok());
  const bool answered_200 = c.loss == Loss::kCut200 || c.loss == Loss::kUnreadable200;
  const std::string cause = c.loss == Loss::kNoReply          ? kNoReply
                            : c.loss == Loss::kUnreadable200 ? Unreadable(c.operation)
                                                             : kCut;
  const std::string want =
      answered_200 && *c.done != '\0' ? std::string(c.done) + " в Tolvena, но ответ не удалось прочитать: " + cause
                                       : cause;
  if (c.loss == Loss::kUnreadable200) {
    EXPECT_EQ(err.message(), want);
  } else {
    EXPECT_TRUE(err.message().starts_with(want)) << err.message();
    EXPECT_GT(err.message().size(), want.size()) << "the transfer's own error follows";
  }

  EXPECT_TRUE(printer_.tickets.empty());
  EXPECT_TRUE(printer_.reports.empty());
  const bool served = c.loss != Loss::kCut400;
  if (c.operation == Operation::kShiftClose) {
    EXPECT_EQ(cloud_->FindRegister(id_)->shift_open, !served);
  }
  if (c.operation == Operation::kCash || c.operation == Operation::kReceiptClose) {
    EXPECT_EQ(Documents().size(), documents + (served ? 1 : 0));
  }
  if (c.operation == Operation::kReceiptClose) {
    // Only a 200 tells that it is registered; otherwise it stays open for a retry.
    EXPECT_EQ(ReceiptOpen(), !answered_200);
  }
}

constexpr Case kCases[] = {
    {"ShiftCloseNoReply", Operation::kShiftClose, Route::kShiftClose, "смена закрыта", Loss::kNoReply},
    {"ShiftCloseCut200", Operation::kShiftClose, Route::kShiftClose, "смена закрыта", Loss::kCut200},
    {"ShiftCloseCut400", Operation::kShiftClose, Route::kShiftClose, "смена закрыта", Loss::kCut400},
    {"ShiftCloseUnreadable200", Operation::kShiftClose, Route::kShiftClose, "смена закрыта", Loss::kUnreadable200},
    {"XReportNoReply", Operation::kXReport, Route::kShiftReport, "", Loss::kNoReply},
    {"XReportCut200", Operation::kXReport, Route::kShiftReport, "", Loss::kCut200},
    {"XReportCut400", Operation::kXReport, Route::kShiftReport, "", Loss::kCut400},
    {"XReportUnreadable200", Operation::kXReport, Route::kShiftReport, "", Loss::kUnreadable200},
    {"ReprintNoReply", Operation::kReprint, Route::kReprint, "", Loss::kNoReply},
    {"ReprintCut200", Operation::kReprint, Route::kReprint, "", Loss::kCut200},
    {"ReprintCut400", Operation::kReprint, Route::kReprint, "", Loss::kCut400},
    {"ReprintUnreadable200", Operation::kReprint, Route::kReprint, "", Loss::kUnreadable200},
    {"CashNoReply", Operation::kCash, Route::kCash, "кассовый документ зарегистрирован", Loss::kNoReply},
    {"CashCut200", Operation::kCash, Route::kCash, "кассовый документ зарегистрирован", Loss::kCut200},
    {"CashCut400", Operation::kCash, Route::kCash, "кассовый документ зарегистрирован", Loss::kCut400},
    {"CashUnreadable200", Operation::kCash, Route::kCash, "кассовый документ зарегистрирован", Loss::kUnreadable200},
    {"ReceiptCloseNoReply", Operation::kReceiptClose, Route::kTicket, "чек зарегистрирован", Loss::kNoReply},
    {"ReceiptCloseCut200", Operation::kReceiptClose, Route::kTicket, "чек зарегистрирован", Loss::kCut200},
    {"ReceiptCloseCut400", Operation::kReceiptClose, Route::kTicket, "чек зарегистрирован", Loss::kCut400},
    {"ReceiptCloseUnreadable200", Operation::kReceiptClose, Route::kTicket, "чек зарегистрирован", Loss::kUnreadable200},
};

INSTANTIATE_TEST_SUITE_P(EveryOperation, LostReplyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace verolin::tolvena
