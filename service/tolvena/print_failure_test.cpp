// A printer that fails after the cloud did its work, for every operation that prints what the
// cloud sent: with PrintErrors the call fails, and where the cloud has registered a document or
// closed the shift, the text says so (the caller must not do it again); without PrintErrors the
// call succeeds and the log says why nothing came out. The cloud's work stands either way.

#include <gtest/gtest.h>

#include <ostream>

#include "service/tolvena/fiscal_operations.h"

namespace verolin::tolvena {
namespace {

struct Case {
  const char* name;
  Operation operation;
  bool print_errors;
  const char* error;  // the call's error text; "<nil>" for success
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PrintFailureTest : public OperationTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PrintFailureTest, TheCallSaysWhatTheCloudDid) {
  const Case& c = GetParam();
  Start();
  ASSERT_NO_FATAL_FAILURE(Prepare(c.operation));
  printer_.tickets.clear();
  const size_t documents = Documents().size();
  config::Update([&c](config::Cfg& cfg) { cfg.Printer.PrintErrors = c.print_errors; });
  printer_.fail_with = Error::New("printer is off");

  EXPECT_EQ(Run(c.operation).text(), c.error);
  EXPECT_EQ(printer_.tickets.size() + printer_.reports.size(), 1u);
  // Reported, or else dropped and logged.
  EXPECT_EQ(DroppedPrintFailures("printer is off"), c.print_errors ? 0u : 1u);

  const bool registers = c.operation == Operation::kCash || c.operation == Operation::kReceiptClose;
  EXPECT_EQ(Documents().size(), documents + (registers ? 1 : 0));
  if (c.operation == Operation::kShiftClose) {
    EXPECT_FALSE(cloud_->FindRegister(id_)->shift_open);
  }
  if (c.operation == Operation::kReceiptClose) {
    EXPECT_FALSE(ReceiptOpen());
    EXPECT_EQ(Run(Operation::kReceiptClose).text(), "необходимо открыть документ");
  }
  if (registers) {
    // The document on paper after all, from the cloud.
    printer_.fail_with = Error();
    ASSERT_TRUE(Run(Operation::kReprint).ok());
    ASSERT_EQ(printer_.tickets.size(), 2u);
    EXPECT_EQ(printer_.tickets[1].shift_document_number, Documents().back().number);
    EXPECT_EQ(printer_.tickets[1].command, printer_.tickets[0].command);
    EXPECT_EQ(Documents().size(), documents + 1);
  }
}

constexpr Case kCases[] = {
    {"ReceiptClose", Operation::kReceiptClose, true, "чек зарегистрирован в Tolvena, но не напечатан: printer is off"},
    {"Cash", Operation::kCash, true, "кассовый документ зарегистрирован в Tolvena, но не напечатан: printer is off"},
    {"ShiftClose", Operation::kShiftClose, true, "смена закрыта в Tolvena, но отчёт не напечатан: printer is off"},
    // Nothing was done at the cloud: the print failure as it stands.
    {"XReport", Operation::kXReport, true, "printer is off"},
    {"Reprint", Operation::kReprint, true, "printer is off"},
    {"ReceiptCloseUnreported", Operation::kReceiptClose, false, "<nil>"},
    {"CashUnreported", Operation::kCash, false, "<nil>"},
    {"ShiftCloseUnreported", Operation::kShiftClose, false, "<nil>"},
    {"XReportUnreported", Operation::kXReport, false, "<nil>"},
    {"ReprintUnreported", Operation::kReprint, false, "<nil>"},
};

INSTANTIATE_TEST_SUITE_P(EveryOperation, PrintFailureTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace verolin::tolvena
