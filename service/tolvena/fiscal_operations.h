#pragma once
// The fiscal operations that have the cloud register, close or send a document, each run the
// same way, for the tests that put every one of them through the same fault.

#include <gtest/gtest.h>

#include "service/tolvena/fiscal_fixture.h"
#include "service/tolvena/receipt.h"
#include "service/tolvena/shift.h"

namespace verolin::tolvena {

enum class Operation { kShiftClose, kXReport, kReprint, kCash, kReceiptClose };

class OperationTest : public FiscalTest {
 protected:
  // What `operation` needs first: a document to reprint, an open receipt of one item of 120.
  void Prepare(Operation operation) {
    if (operation == Operation::kReprint) {
      ASSERT_TRUE(Run(Operation::kCash).ok());
    }
    if (operation == Operation::kReceiptClose) {
      auto s = client_->Lock();
      ASSERT_TRUE(OpenFiscalDoc(s, "sale", "", "", "", "").ok());
      TicketItem item;
      item.Name = "x";
      item.Price = 120;
      item.Quantity = 1;
      ASSERT_TRUE(AddItem(s, item).ok());
    }
  }

  Error Run(Operation operation) {
    auto s = client_->Lock();
    switch (operation) {
      case Operation::kShiftClose:
        return ShiftClose(s, printer_.Printing());
      case Operation::kXReport:
        return ShiftPrint(s, printer_.Printing());
      case Operation::kReprint:
        return RepeatDocument(s, printer_.Printing());
      case Operation::kCash:
        return CashInOutCom(s, 10, printer_.Printing());
      case Operation::kReceiptClose:
        return CloseFiscalDoc(s, TicketPay{.Cash = 120}, printer_.Printing()).error();
    }
    return Error::New("unknown operation");
  }

  bool ReceiptOpen() { return client_->Lock().ticket().has_value(); }
};

}  // namespace verolin::tolvena
