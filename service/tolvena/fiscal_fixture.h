#pragma once
// A client logged in to a fake cloud over HTTPS, with a recording stand-in for the printer, for
// the tests of the receipt, shift and cash operations.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "logging/applog.h"
#include "protocol/v125/protocol.h"
#include "service/config/config.h"
#include "service/tolvena/cloud_records.h"
#include "service/tolvena/document_printing.h"
#include "service/tolvena/tolvena.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/temp_dir.h"

namespace verolin::tolvena {

// Stands in for the layout (DocumentPrinting): records the documents that would be printed,
// and fails when told to (the layout's own tests record its printer calls with
// uniprint::RecordingPrinter).
struct RecordedDocuments {
  std::vector<TicketResponse> tickets;
  std::vector<std::pair<ShiftResponse, bool>> reports;
  Error fail_with;

  DocumentPrinting Printing() {
    return DocumentPrinting{
        [this](const TicketResponse& r, const CashRegister*) {
          tickets.push_back(r);
          return fail_with;
        },
        [this](const ShiftResponse& r, bool z, const CashRegister*) {
          reports.emplace_back(r, z);
          return fail_with;
        },
    };
  }
};

class FiscalTest : public ::testing::Test {
 protected:
  static constexpr char kSerial[] = "123456789012";

  void SetUp() override {
    ASSERT_TRUE(protocol::RegisterSchema().ok());
    logging::LogConfig log = logging::NewConfig();
    log.filename = dir_ / "service.log";
    log.console = false;
    logging::NewLoggerWithConfig(log);
    auto cloud = fake_cloud::FakeCloud::Start({});
    ASSERT_TRUE(cloud.ok()) << cloud.error().text();
    cloud_ = std::move(*cloud);
    ASSERT_TRUE(cloud_->WriteCaFile(dir_ / "ca.pem").ok());
    ::setenv("VEROLIN_CA_FILE", (dir_ / "ca.pem").c_str(), 1);
    config::Update([](config::Cfg& cfg) { cfg.Printer.PrintErrors = false; cfg.Printer.Language = 0; });
  }

  void TearDown() override {
    client_.reset();
    cloud_.reset();
    logging::Shutdown();
    ::unsetenv("VEROLIN_CA_FILE");
  }

  // Adds the register and makes the client for it.
  void Start(fake_cloud::RegisterSpec spec = OpenShift(), HttpTimeouts timeouts = {}) {
    spec.serial_number = kSerial;
    spec.password = "secret";
    spec.pin = "4321";
    id_ = cloud_->AddRegister(spec);
    CloudSettings settings{cloud_->BaseUrl(), kSerial, "secret", "4321", cloud_->api_key()};
    auto [client, err] = Tolvena::NewTolvena(ClientOptions{[settings] { return settings; }, timeouts});
    ASSERT_TRUE(err.ok()) << err.text();
    client_ = std::move(client);
    cloud_->ClearRequests();
  }

  // A register whose shift 7 is open with 4 documents.
  static fake_cloud::RegisterSpec OpenShift() {
    fake_cloud::RegisterSpec spec;
    spec.shift_number = 7;
    spec.shift_open = true;
    spec.shift_document_number = 4;
    return spec;
  }

  // The requests the fake cloud saw for a path ending in `suffix`.
  std::vector<fake_cloud::RecordedRequest> RequestsTo(const std::string& method, const std::string& suffix) {
    std::vector<fake_cloud::RecordedRequest> out;
    for (auto& r : cloud_->Requests()) {
      if (r.method == method && r.target.size() >= suffix.size() &&
          r.target.compare(r.target.size() - suffix.size(), suffix.size(), suffix) == 0) {
        out.push_back(r);
      }
    }
    return out;
  }

  std::vector<fake_cloud::Document> Documents() { return cloud_->FindRegister(id_)->documents; }

  // The log's error lines that say a print failure `text` was dropped (PrintErrors off).
  size_t DroppedPrintFailures(const std::string& text) const {
    const std::string dropped = "\terror\t";
    const std::string why = "the document was not printed (PrintErrors is off, the operation succeeds): " + text;
    size_t count = 0;
    std::istringstream in(verolin::testing::ReadFile(dir_ / "service.log"));
    for (std::string line; std::getline(in, line);)
      count += line.find(dropped) != std::string::npos && line.find(why) != std::string::npos;
    return count;
  }

  verolin::testing::TempDir dir_;
  std::unique_ptr<fake_cloud::FakeCloud> cloud_;
  std::unique_ptr<Tolvena> client_;
  int id_ = 0;
  RecordedDocuments printer_;
};

}  // namespace verolin::tolvena
