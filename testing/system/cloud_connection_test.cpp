// The real service keeps its verified connection to the cloud between calls: a run of receipts
// opens no new one, while another CA bundle or another cloud address does; a registration
// whose reply was lost on the kept connection is sent once more, a cash operation never.

#include <gtest/gtest.h>

#include <fstream>

#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

using fake_cloud::Fault;
using fake_cloud::FakeCloud;
using fake_cloud::Route;

class CloudConnection : public testkit::ServiceTest {
 protected:
  // A sale of one item paid in cash; the close's envelope.
  Json Receipt(const std::string& name) {
    EXPECT_EQ(Call("POST", "/ticket/open", {{"ticket_type", "sale"}})["code"], 200);
    EXPECT_EQ(Call("POST", "/ticket/addItem", Item(name, 250))["code"], 200);
    return Call("POST", "/ticket/close", {{"cash", 250}});
  }

  std::vector<fake_cloud::RecordedRequest> Posts(const std::string& suffix) const {
    std::vector<fake_cloud::RecordedRequest> posts;
    for (const auto& r : cloud_->Requests()) {
      if (r.method == "POST" && r.target.ends_with(suffix)) posts.push_back(r);
    }
    return posts;
  }
};

TEST_F(CloudConnection, ReceiptsShareOneConnectionUntilTheTrustOrTheCloudChanges) {
  // The first login at the start made the one connection.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Receipt("run " + std::to_string(i))["code"], 200);
  EXPECT_EQ(Documents().size(), 5u);
  EXPECT_EQ(cloud_->Connections(), 1);

  // The bundle gains the CA of a second cloud.
  auto other = FakeCloud::Start({});
  ASSERT_TRUE(other.ok()) << other.error().text();
  fake_cloud::RegisterSpec spec;
  spec.serial_number = Config("").serial_number;
  spec.password = Config("").password;
  spec.pin = Config("").pin;
  (*other)->AddRegister(spec);
  ASSERT_TRUE(std::ofstream(dir_ / "ca.pem", std::ios::app) << (*other)->CaPem());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Receipt("new bundle")["code"], 200);
  EXPECT_EQ(cloud_->Connections(), 2);

  UseCloud((*other)->BaseUrl());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Receipt("other cloud")["code"], 200);
  EXPECT_EQ((*other)->FindRegister(1)->documents.size(), 2u);
  EXPECT_EQ((*other)->Connections(), 1);

  UseCloud(cloud_->BaseUrl());
  EXPECT_EQ(Receipt("back")["code"], 200);
  EXPECT_EQ(cloud_->Connections(), 3);
  EXPECT_EQ(Documents().size(), 8u);
}

TEST_F(CloudConnection, RegistrationWhoseReplyWasLostIsSentOnceMore) {
  ASSERT_EQ(Receipt("first")["code"], 200);
  cloud_->ClearRequests();
  cloud_->AddFault(Route::kTicket, Fault::RegisterThenDrop());
  Json closed = Receipt("reply lost");
  ASSERT_EQ(closed["code"], 200) << closed.dump();
  auto documents = Documents();
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(closed["data"]["fiscal_sign"], documents.back().reply["ticketNumber"]);
  auto posts = Posts("/tickets");
  ASSERT_EQ(posts.size(), 2u);
  for (const auto& post : posts) EXPECT_EQ(post.Header("X-Request-ID"), documents.back().request_id);
}

TEST_F(CloudConnection, CashOperationIsNeverSentTwice) {
  ASSERT_EQ(Receipt("first")["code"], 200);
  cloud_->ClearRequests();
  cloud_->AddFault(Route::kCash, Fault::RegisterThenDrop());
  Json cash = Call("POST", "/cashInOut", {{"cash", 5}});
  // Not sent again: the register's counter, read again, shows that it was registered.
  EXPECT_EQ(cash["code"], 200) << cash.dump();
  EXPECT_EQ(Posts("/cash").size(), 1u);
  EXPECT_EQ(Documents().size(), 2u);  // the fake did register it once
}

}  // namespace
}  // namespace verolin::system_test
