#pragma once
// The recording printer made current through the printing module, and the records the layout
// tests print from.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/gofmt.h"
#include "printing/uniprint/module.h"
#include "printing/uniprint/recording_printer.h"
#include "protocol/v125/protocol.h"
#include "service/tolvena/cloud_records.h"
#include "service/tolvena/layout.h"

namespace verolin::tolvena {

using uniprint::RecordingPrinter;

// Installs the recording printer for the test's duration.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(protocol::RegisterSchema().ok());
    uniprint::UsePrinterFactory([this](const uniprint::Printer&) -> std::unique_ptr<uniprint::PrinterI> {
      return std::make_unique<RecordingPrinter>(&script_);
    });
  }
  void TearDown() override {
    uniprint::Done(false);
    uniprint::UsePrinterFactory(nullptr);
  }

  // An ESC/POS queue printer of 42 characters, Russian, drawer pulse after receipts.
  static JobContext Job(int line_length = 42, int language = 0) {
    JobContext job;
    job.printer.Enable = true;
    job.printer.Type = 0;
    job.printer.LocalConnect = true;
    job.printer.LineLength = line_length;
    job.printer.Language = language;
    job.local_time.tm_year = 2024 - 1900;
    job.local_time.tm_mon = 2;
    job.local_time.tm_mday = 7;
    job.local_time.tm_hour = 9;
    job.local_time.tm_min = 5;
    return job;
  }

  template <typename T>
  static T Read(const std::string& json) {
    T record;
    Error err = ReadCloudRecord(json, "record", &record);
    EXPECT_TRUE(err.ok()) << err.text();
    return record;
  }

  // The register record with its registration data and preferences.
  static CashRegister Register() {
    return Read<CashRegister>(R"({"id": 7, "serialNumber": "010101010101", "registrationNumber": "620300012345",
      "data": {"service": {"regInfo": {"org": {"inn": "123456789012", "title": "ТОО Ромашка"},
                                       "pos": {"title": "Магазин", "address": "г. Алматы, ул. Абая 1"}}},
               "preferences": {"defaultItemType": "ед."}}})");
  }

  // The recorded calls, one a line, for readable differences.
  std::string Calls() const {
    std::string out;
    for (const auto& c : script_.calls) out += c + "\n";
    return out;
  }

  RecordingPrinter::Script script_;
};

}  // namespace verolin::tolvena
