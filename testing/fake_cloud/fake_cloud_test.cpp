/*
 * Drives the fake cloud through the real client. Each test starts a fake on a free port and writes
 * its CA into a temporary directory for this process. It then adds one register whose shift 7 is
 * closed and builds a client whose settings point at that register. One test takes a ticket, a
 * cash withdrawal, a reprint, an X report and a Z report through one locked session. The other
 * sends bodies the protocol reader must reject and checks that none of them is registered.
 */
#include "testing/fake_cloud/fake_cloud.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "protocol/v125/protocol.h"
#include "protocol/v125/report.pb.h"
#include "service/tolvena/tolvena.h"

namespace verolin::fake_cloud {
namespace {

namespace fs = std::filesystem;
using tolvena::CloudResponse;
using tolvena::Tolvena;

// One sale of 112.00 paid in cash, with a tax of 12.00 counted in the total; the reports below
// check both sums.
constexpr char kTicket[] =
    R"({"operation":"OPERATION_SELL","dateTime":{"date":{"year":2026,"month":12,"day":15},)"
    R"("time":{"hour":10,"minute":0,"second":0}},"operator":{"code":0},"domain":{"type":"DOMAIN_TRADING"},)"
    R"("items":[{"type":"ITEM_TYPE_COMMODITY","commodity":{"name":"Хлеб","sectionCode":"1","quantity":1000,)"
    R"("price":{"bills":"112","coins":0},"sum":{"bills":"112","coins":0},"taxes":[{"taxType":100,)"
    R"("taxationType":100,"percent":12000,"sum":{"bills":"12","coins":0},"isInTotalSum":true}]}}],)"
    R"("payments":[{"type":"PAYMENT_CASH","sum":{"bills":"112","coins":0}}],)"
    R"("amounts":{"total":{"bills":"112","coins":0},"taken":{"bills":"112","coins":0},"change":{"bills":"0","coins":0}}})";
// A withdrawal of 50 bills and 50 coins, checked against the report's cash sum below.
constexpr char kCash[] =
    R"({"datetime":{"date":{"year":2026,"month":12,"day":15},"time":{"hour":10,"minute":0,"second":0}},)"
    R"("operation":"MONEY_PLACEMENT_WITHDRAWAL","sum":{"bills":"50","coins":50}})";

class FakeCloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run in parallel from sharing, or removing, each
    // other's directory.
    dir_ = fs::temp_directory_path() / ("fake_cloud_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    auto cloud = FakeCloud::Start({});
    ASSERT_TRUE(cloud.ok());
    cloud_ = std::move(*cloud);
    // The CA file is written and VEROLIN_CA_FILE is set before the client is made, so the client
    // can find the fake's CA.
    ASSERT_TRUE(cloud_->WriteCaFile((dir_ / "ca.pem").string()).ok());
    ::setenv("VEROLIN_CA_FILE", (dir_ / "ca.pem").c_str(), 1);
    RegisterSpec spec;
    spec.serial_number = "123456789012", spec.password = "pw", spec.pin = "1111";
    spec.shift_number = 7;  // closed: the first document opens shift 8
    id_ = cloud_->AddRegister(spec);
    // The settings are read through a callback and match the spec above field for field, so the
    // client signs in as the register just added.
    auto [client, err] = Tolvena::NewTolvena(tolvena::ClientOptions{
        [this] { return tolvena::CloudSettings{cloud_->BaseUrl(), "123456789012", "pw", "1111", cloud_->api_key()}; },
        {}});
    ASSERT_TRUE(err.ok()) << err.text();
    client_ = std::move(client);
  }
  void TearDown() override {
    ::unsetenv("VEROLIN_CA_FILE");
    fs::remove_all(dir_);
  }
  // Builds a route under the test register; for example, Path("/cash") gives "/crs/1/cash" when
  // id_ is 1.
  std::string Path(const std::string& rest) { return "/crs/" + std::to_string(id_) + rest; }

  fs::path dir_;
  std::unique_ptr<FakeCloud> cloud_;
  std::unique_ptr<Tolvena> client_;
  int id_ = 0;
};

TEST_F(FakeCloudTest, DocumentsShiftsAndReports) {
  Tolvena::Session s = client_->Lock();
  ASSERT_TRUE(s.Connect().ok());
  EXPECT_EQ(s.Request("GET", Path("/shifts/8")).status, 404);  // no documents yet

  CloudResponse ticket = s.Request("POST", Path("/tickets"), std::string(kTicket));
  ASSERT_EQ(ticket.status, 200) << ticket.body;
  Json reply = Json::parse(ticket.body);
  EXPECT_EQ(reply["shiftNumber"], 8);
  EXPECT_EQ(reply["shiftDocumentNumber"], 1);
  EXPECT_EQ(reply["data"]["ticket"], Json::parse(kTicket));
  CloudResponse cash = s.Request("POST", Path("/cash"), std::string(kCash));
  ASSERT_EQ(cash.status, 200) << cash.body;
  EXPECT_EQ(Json::parse(cash.body)["command"], "COMMAND_MONEY_PLACEMENT");

  // Reprinting document 1 of the current shift must return the stored reply unchanged.
  CloudResponse reprint = s.Request("POST", Path("/tickets/1"));
  ASSERT_EQ(reprint.status, 200);
  EXPECT_EQ(Json::parse(reprint.body), reply);

  // The reports read strictly as the protocol's ZXReport.
  CloudResponse x = s.Request("GET", Path("/shifts/8"));
  ASSERT_EQ(x.status, 200) << x.body;
  kkm::proto::ZXReport report;
  ASSERT_TRUE(protocol::ReadJson(Json::parse(x.body)["data"].dump(), &report).ok());
  EXPECT_FALSE(report.has_close_shift_time());
  ASSERT_EQ(report.ticket_operations_size(), 1);
  EXPECT_EQ(report.ticket_operations(0).tickets_sum().bills(), 112u);
  ASSERT_EQ(report.taxes_size(), 1);
  EXPECT_EQ(report.taxes(0).operations(0).sum().bills(), 12u);
  ASSERT_EQ(report.money_placements_size(), 1);
  EXPECT_EQ(report.cash_sum().bills(), 61u);  // 112.00 in, 50.50 out
  EXPECT_EQ(report.cash_sum().coins(), 50u);

  // Closing shift 8 returns the Z report; a second close fails with 400 because the shift is no
  // longer open.
  CloudResponse z = s.Request("POST", Path("/shifts/8/close"));
  ASSERT_EQ(z.status, 200) << z.body;
  ASSERT_TRUE(protocol::ReadJson(Json::parse(z.body)["data"].dump(), &report).ok()) << z.body;
  EXPECT_TRUE(report.has_close_shift_time());
  EXPECT_EQ(s.Request("POST", Path("/shifts/8/close")).status, 400);
  EXPECT_FALSE(cloud_->FindRegister(id_)->shift_open);
}

TEST_F(FakeCloudTest, BodiesAreReadStrictly) {
  Tolvena::Session s = client_->Lock();
  ASSERT_TRUE(s.Connect().ok());
  // The dumped JSON starts with '{', so inserting at 1 adds a dateTime key first, next to the
  // datetime key the message already uses.
  std::string unknown_key = Json::parse(kCash).dump();
  unknown_key.insert(1, R"("dateTime":null,)");
  std::string wrong_total = kTicket;
  // The 22 characters replaced are exactly "total":{"bills":"112", so only the receipt total
  // becomes 113 while the items and payments stay at 112.
  wrong_total.replace(wrong_total.rfind(R"("total":{"bills":"112")"), 22, R"("total":{"bills":"113")");
  for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
           {"/cash", unknown_key}, {"/cash", "{}"}, {"/tickets", wrong_total}, {"/tickets", "[]"}}) {
    CloudResponse r = s.Request("POST", Path(path), body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_NE(r.body.find("VALIDATION_ERROR"), std::string::npos);
  }
  // No rejected body may leave a document behind.
  EXPECT_TRUE(cloud_->FindRegister(id_)->documents.empty());
}

}  // namespace
}  // namespace verolin::fake_cloud
