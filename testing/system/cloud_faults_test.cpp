// The real service against a cloud register that fails in each way a network can, and a network
// printer that refuses, stalls or hangs up: every receipt ends registered exactly once, and
// every fiscal call answers within its bounds.

#include <gtest/gtest.h>

#include <future>

#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using fake_cloud::Fault;
using fake_cloud::Route;

class CloudFaults : public testkit::ServiceTest {
 protected:
  testkit::LoopbackServiceConfig Config(const std::string& api_url) const override {
    testkit::LoopbackServiceConfig config = ServiceTest::Config(api_url);
    if (!printer_.empty()) config.printer_netcon = printer_;
    return config;
  }

  // Points the service at another network printer and waits until it took the new setting.
  void UsePrinter(const std::string& address) {
    printer_ = address;
    Reconfigure(cloud_->BaseUrl());
    for (int i = 0; i < 100 && Call("GET", "/settings")["data"]["Printer"]["NetCon"] != address; ++i) {
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(Call("GET", "/settings")["data"]["Printer"]["NetCon"], address);
  }

  // Opens a receipt with one item; its X-Request-ID as the cloud will see it is fixed from here.
  void OpenReceipt(const std::string& name) {
    ASSERT_EQ(Call("POST", "/ticket/open", {{"ticket_type", "sale"}})["code"], 200);
    ASSERT_EQ(Call("POST", "/ticket/addItem", Item(name, 250))["code"], 200);
  }

  // The X-Request-IDs of the receipt registrations the cloud was sent so far.
  std::vector<std::string> TicketRequestIds() const {
    std::vector<std::string> ids;
    for (const auto& r : cloud_->Requests()) {
      if (r.method == "POST" && r.target.ends_with("/tickets")) ids.push_back(r.Header("X-Request-ID"));
    }
    return ids;
  }

  std::string printer_;  // NetCon; "" for the fixture's collecting sink
};

// Each fault hits the first attempt to register a receipt; the caller then tries again as a
// point-of-sale program would. The receipt must be registered once in all, and every attempt
// must carry the same X-Request-ID (the cloud recognises a repeated registration by it).
TEST_F(CloudFaults, EveryFaultEndsInOneRegistrationAfterARetry) {
  struct Case {
    const char* name;
    Fault fault;
    const char* first_error;  // part of the first close's error text
    int retry_code;           // the second close: 200 registers (or finds) it, 400 "no receipt"
  };
  const Case cases[] = {
      {"500", Fault::Reply(500, R"({"message":"internal"})"), "[500]", 200},
      {"reply cut mid-body", Fault::Cut(), "зарегистрирован в Tolvena, но ответ не удалось прочитать", 400},
      // Lost on the kept connection and again when the service sends it once more.
      {"registered, reply lost", Fault::RegisterThenDrop().Times(2), "не удалось опросить серврер", 200},
      {"slower than the request time-out", Fault::Delay(23s), "Operation timed out", 200},
  };
  size_t registered = Documents().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenReceipt(c.name);
    cloud_->ClearRequests();
    cloud_->AddFault(Route::kTicket, c.fault);
    const auto start = Clock::now();
    Json first = Call("POST", "/ticket/close", {{"cash", 250}});
    EXPECT_LT(Clock::now() - start, 40s);
    EXPECT_EQ(first["code"], 400) << first.dump();
    EXPECT_NE(first.value("error", "").find(c.first_error), std::string::npos) << first.dump();
    cloud_->ClearFaults();

    Json retry = Call("POST", "/ticket/close", {{"cash", 250}});
    EXPECT_EQ(retry["code"], c.retry_code) << retry.dump();
    if (c.retry_code == 400) {
      EXPECT_EQ(retry["error"], "необходимо открыть документ");
    }

    auto documents = Documents();
    ASSERT_EQ(documents.size(), registered + 1) << "registered twice or not at all";
    registered = documents.size();
    EXPECT_EQ(documents.back().body["items"][0]["commodity"]["name"], c.name);
    std::vector<std::string> ids = TicketRequestIds();
    ASSERT_FALSE(ids.empty());
    for (const auto& id : ids) EXPECT_EQ(id, documents.back().request_id);
    if (c.retry_code == 200) {
      EXPECT_EQ(retry["data"]["fiscal_sign"], documents.back().reply["ticketNumber"]);
    }
  }
}

// A printer that fails after the receipt is registered: the call answers within the printer's
// bounds (with the print failure when it is seen: PrintErrors is on), the receipt stays
// registered once and is not open any more, so a retry cannot register it again.
TEST_F(CloudFaults, FailingPrinterNeitherHangsNorDoublesTheReceipt) {
  struct Case {
    const char* name;
    testkit::PrinterSink::Options sink;
    int code;  // of the close; 0: either, as the timing decides
  };
  const Case cases[] = {
      {"printer refuses", {.mode = testkit::PrinterSink::Mode::kRefuse}, 400},
      // The receipt may fit the socket buffers before the hang-up is seen.
      {"printer hangs up early", {.mode = testkit::PrinterSink::Mode::kCloseEarly, .close_after = 16}, 0},
      // A receipt fits the socket buffers, so a printer that never reads still takes it.
      {"printer stalls", {.mode = testkit::PrinterSink::Mode::kStall}, 200},
  };
  size_t registered = Documents().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::PrinterSink sink(c.sink);
    UsePrinter(sink.Address());
    OpenReceipt(c.name);
    const auto start = Clock::now();
    Json closed = Call("POST", "/ticket/close", {{"cash", 300}});
    EXPECT_LT(Clock::now() - start, 45s);  // connect 5 s, each send 30 s without progress
    if (c.code != 0) {
      EXPECT_EQ(closed["code"], c.code) << closed.dump();
    }
    ASSERT_EQ(Documents().size(), registered + 1);
    registered = Documents().size();
    EXPECT_EQ(Documents().back().body["items"][0]["commodity"]["name"], c.name);
    Json retry = Call("POST", "/ticket/close", {{"cash", 300}});
    EXPECT_EQ(retry["error"], "необходимо открыть документ") << retry.dump();
    EXPECT_EQ(Documents().size(), registered);
  }
}

}  // namespace
}  // namespace verolin::system_test
