#pragma once
// The parts of the held cash-register record that receipts need.

#include "common/error.h"
#include "service/tolvena/cloud_records.h"

namespace verolin::tolvena {

struct ReceiptSettings {
  const CashRegister* ecr;
  const Preferences* preferences;
  const Configuration* configuration;
};

// The record's preferences and configuration. Fails with a clear text when there is no record,
// or it lacks them (the cloud sent an incomplete record).
Result<ReceiptSettings> ReceiptSettingsOf(const CashRegister* ecr);

}  // namespace verolin::tolvena
