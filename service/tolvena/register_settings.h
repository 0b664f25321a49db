#pragma once
// The parts of the held cash-register record that receipts need.

#include <cstdint>

#include "common/error.h"
#include "service/tolvena/cloud_records.h"

namespace verolin::tolvena {

struct ReceiptSettings {
  const CashRegister* ecr;
  const Preferences* preferences;
  const Configuration* configuration;
};

// The shift, and the number in it, of the register's next document: a receipt opened now gets
// these, so a record read later that shows others tells that a document came between.
struct NextDocument {
  int32_t shift = 0;
  int32_t document = 0;
  bool operator==(const NextDocument&) const = default;
};
NextDocument NextDocumentOf(const CashRegister& ecr);

// The record's preferences and configuration. Fails with a clear text when there is no record,
// or it lacks them (the cloud sent an incomplete record).
Result<ReceiptSettings> ReceiptSettingsOf(const CashRegister* ecr);

}  // namespace verolin::tolvena
