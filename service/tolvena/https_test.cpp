/*
 * Tests HttpsConnection against a local fake cloud that the transport trusts because the fixture
 * writes the fake's CA to a file and points VEROLIN_CA_FILE at it. Most tests tell reuse of a kept
 * connection from a new one by counting the fake's Connections() and Requests() after a series of
 * calls. The cases cover a change of trust, idle and closed connections, the rule for sending a
 * request again, timeouts, cut or dropped replies, refused schemes and header values, and running
 * out of descriptors. Each test starts its own fake and clears the variable again when it ends.
 */
#include "service/tolvena/https.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testing/descriptors.h"
#include "testing/fake_cloud/fake_cloud.h"

namespace verolin::tolvena {
namespace {

using fake_cloud::FakeCloud;
using fake_cloud::Fault;
using fake_cloud::Route;
namespace fs = std::filesystem;

// A running fake cloud whose CA the transport trusts through VEROLIN_CA_FILE.
class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name carries the process id, so test processes running at the same time never
    // share CA files; TearDown removes the whole directory.
    dir_ = fs::temp_directory_path() / ("https_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // A fake that fails to start comes back as null, and the ASSERT below ends the test before
    // anything uses it.
    cloud_ = Start({});
    ASSERT_TRUE(cloud_);
    ca_file_ = (dir_ / "ca.pem").string();
    // The CA must exist before the variable names it. Tests below either overwrite this path or
    // point the variable at another file to change trust between calls.
    ASSERT_TRUE(cloud_->WriteCaFile(ca_file_).ok());
    ::setenv("VEROLIN_CA_FILE", ca_file_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VEROLIN_CA_FILE");
    fs::remove_all(dir_);
  }

  // ASSERT_* needs a function returning void, so a failed start is recorded with EXPECT_TRUE, and
  // null is returned for the caller to assert on.
  static std::unique_ptr<FakeCloud> Start(FakeCloud::Options options) {
    auto cloud = FakeCloud::Start(std::move(options));
    EXPECT_TRUE(cloud.ok()) << cloud.error().text();
    return cloud.ok() ? std::move(*cloud) : nullptr;
  }

  HttpRequest Get(const std::string& base, const std::string& path) {
    // The last field is the one the resend test sets as `resendable`. A true value lets the
    // transport send the call again on a new connection when a kept connection dies under it.
    return HttpRequest{"GET", base + path, {{"Accept", "application/json"}}, "", true};
  }

  HttpExchange Send(const HttpRequest& request, const HttpTimeouts& timeouts) {
    return connection_.Send(request, timeouts);
  }

  fs::path dir_;
  std::string ca_file_;
  std::unique_ptr<FakeCloud> cloud_;
  // One connection lives for the whole test, so the reuse that the Connections() counts measure is
  // the reuse of this object.
  HttpsConnection connection_;
  // The first two timeouts are 2000 ms each; the idle timeout keeps its default.
  HttpTimeouts fast_{std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)};
};

TEST_F(HttpsTest, DefaultTimeouts) {
  HttpTimeouts t;
  EXPECT_EQ(t.connect, std::chrono::seconds(10));
  EXPECT_EQ(t.request, std::chrono::seconds(20));
  EXPECT_EQ(t.idle, std::chrono::seconds(30));
}

// Worked counts: three GETs share 1 connection; the POST that may not be sent twice opens a 2nd,
// and the next GET reuses that one; the connection built with false opens one for each of its two
// calls, giving 4. The fake sees 3 + 1 + 1 + 2 = 7 requests.
TEST_F(HttpsTest, OneConnectionServesTheCalls) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
  EXPECT_EQ(cloud_->Connections(), 1);
  // A request that must not reach the cloud twice takes a new connection, which is then kept.
  HttpRequest once{"POST", cloud_->BaseUrl() + "/crs/1/cash", {{"Accept", "application/json"}}, "{}", false};
  ASSERT_TRUE(Send(once, fast_).error.ok());
  EXPECT_EQ(cloud_->Connections(), 2);
  ASSERT_TRUE(Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
  EXPECT_EQ(cloud_->Connections(), 2);

  HttpsConnection fresh_each(false);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(fresh_each.Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
  EXPECT_EQ(cloud_->Connections(), 4);
  EXPECT_EQ(cloud_->Requests().size(), 7u);
}

TEST_F(HttpsTest, AnotherTrustStartsANewConnection) {
  ASSERT_TRUE(Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
  // The same CA in another file.
  std::string copy = (dir_ / "copy.pem").string();
  ASSERT_TRUE(cloud_->WriteCaFile(copy).ok());
  ::setenv("VEROLIN_CA_FILE", copy.c_str(), 1);
  ASSERT_TRUE(Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
  // Same CA, different path: the kept connection is not reused.
  EXPECT_EQ(cloud_->Connections(), 2);
  // That file gains a certificate.
  auto other = Start({});
  ASSERT_TRUE(other);
  // The ASSERT checks the stream after writing, so a failed append stops the test.
  ASSERT_TRUE(std::ofstream(copy, std::ios::app) << other->CaPem());
  ASSERT_TRUE(Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
  ASSERT_TRUE(Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
  // The changed content forces one new connection, which the following call then reuses, so the
  // count is 3.
  EXPECT_EQ(cloud_->Connections(), 3);
  // And the other cloud, trusted by the same file, gets a connection of its own.
  auto at_other = Send(Get(other->BaseUrl(), "/crs"), fast_);
  ASSERT_TRUE(at_other.error.ok()) << at_other.error.text();
  EXPECT_EQ(other->Connections(), 1);
}

// With CloseAfterReply the fake hangs up after each answer, so the transport must open a second
// connection rather than write into the closed one.
TEST_F(HttpsTest, ConnectionTheCloudClosedIsNotUsedAgain) {
  cloud_->AddFault(Route::kRegisterList, Fault::CloseAfterReply());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
  EXPECT_EQ(cloud_->Requests().size(), 2u);
  EXPECT_EQ(cloud_->Connections(), 2);
}

TEST_F(HttpsTest, IdleConnectionIsNotUsedAgain) {
  HttpTimeouts short_idle = fast_;
  short_idle.idle = std::chrono::seconds(1);
  // With idle at 1 s, a pause of 2100 ms is past the limit even when counted in whole seconds.
  ASSERT_TRUE(Send(Get(cloud_->BaseUrl(), "/crs"), short_idle).error.ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // idle is counted in whole seconds
  ASSERT_TRUE(Send(Get(cloud_->BaseUrl(), "/crs"), short_idle).error.ok());
  EXPECT_EQ(cloud_->Connections(), 2);
}

// The kept connection dies under a call: sent once more on a new connection only when the
// request allows it and no reply byte had come, and never more than once.
TEST_F(HttpsTest, DeadKeptConnectionResendsOnceAtMost) {
  // `sends` is the number of requests the fake saw during the faulted call. `new_connections` is
  // counted from the snapshot taken after the warm-up call.
  struct Case {
    const char* name;
    Fault fault;
    bool resendable;
    size_t sends;
    int new_connections;
    int status;  // of the outcome; 401 is the fake's answer to a call without a token
    bool ok;
  } cases[] = {
      {"lost once", Fault::RegisterThenDrop(), true, 2, 1, 401, true},
      {"lost on the new connection too", Fault::RegisterThenDrop().Times(2), true, 2, 1, 0, false},
      {"not to be sent twice", Fault::RegisterThenDrop(), false, 1, 1, 0, false},
      {"cut after the head", Fault::Cut(), true, 1, 0, 401, false},
      {"no reply in time", Fault::Delay(std::chrono::milliseconds(1500)), true, 1, 0, 0, false},
  };
  // These are short enough that the 1500 ms delay of the last case ends the call without a reply.
  const HttpTimeouts timeouts{std::chrono::milliseconds(1000), std::chrono::milliseconds(500)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsConnection connection;
    // The warm-up call leaves a kept connection, so the faulted call runs on a connection that
    // dies under it.
    ASSERT_TRUE(connection.Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
    const int connections = cloud_->Connections();
    // Clearing after the warm-up makes `sends` count only the faulted call.
    cloud_->ClearRequests();
    cloud_->AddFault(Route::kRegisterList, c.fault);
    HttpRequest request = Get(cloud_->BaseUrl(), "/crs");
    request.resendable = c.resendable;
    auto got = connection.Send(request, timeouts);
    // Faults are cleared before the next case. For example, Times(2) would otherwise still hit
    // that case's warm-up.
    cloud_->ClearFaults();
    EXPECT_EQ(got.error.ok(), c.ok) << got.error.text();
    EXPECT_EQ(got.status, c.status);
    // Trace for "lost once": the kept connection drops with no reply byte, the request is
    // resendable, so it goes out once more on 1 new connection and gets 401. That makes 2 sends.
    // "cut after the head" already has status bytes, so there is no resend: 1 send, status 401,
    // and an error.
    EXPECT_EQ(cloud_->Requests().size(), c.sends);
    EXPECT_EQ(cloud_->Connections() - connections, c.new_connections);
  }
}

TEST_F(HttpsTest, TrustedCaGetsTheReply) {
  auto got = Send(Get(cloud_->BaseUrl(), "/crs"), fast_);
  ASSERT_TRUE(got.error.ok()) << got.error.text();
  EXPECT_EQ(got.status, 401);  // no token: the fake refuses, but the exchange itself worked
  EXPECT_NE(got.body.find("INVALID_TOKEN"), std::string::npos);
}

TEST_F(HttpsTest, EmptyPostSendsContentLengthZeroAndNoExpect) {
  // This request leaves the resendable flag at its default.
  HttpRequest post{"POST", cloud_->BaseUrl() + "/crs/1/tickets/1", {{"Accept", "application/json"}}, ""};
  ASSERT_TRUE(Send(post, fast_).error.ok());
  std::string big(100000, 'x');
  HttpRequest with_body{"POST", cloud_->BaseUrl() + "/crs/1/tickets", {{"Content-Type", "application/json"}}, big};
  ASSERT_TRUE(Send(with_body, fast_).error.ok());
  auto requests = cloud_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // An empty POST still states its length as 0.
  EXPECT_EQ(requests[0].HeaderValues("Content-Length"), std::vector<std::string>{"0"});
  EXPECT_EQ(requests[0].body, "");
  // A 100000-byte body goes out whole and without an Expect header.
  EXPECT_TRUE(requests[1].HeaderValues("Expect").empty());
  EXPECT_EQ(requests[1].body, big);
}

TEST_F(HttpsTest, UnknownCaIsRefused) {
  auto other = Start({});
  ASSERT_TRUE(other);
  // Trusting another CA: the fake's certificate does not verify.
  std::string other_ca = (dir_ / "other.pem").string();
  ASSERT_TRUE(other->WriteCaFile(other_ca).ok());
  ::setenv("VEROLIN_CA_FILE", other_ca.c_str(), 1);
  // A failed certificate check ends the call with status 0, since there is no HTTP reply.
  auto got = Send(Get(cloud_->BaseUrl(), "/crs"), fast_);
  EXPECT_FALSE(got.error.ok());
  EXPECT_EQ(got.status, 0);
  // The system's CAs do not know the fake either.
  ::unsetenv("VEROLIN_CA_FILE");
  got = Send(Get(cloud_->BaseUrl(), "/crs"), fast_);
  EXPECT_FALSE(got.error.ok());
  // Neither refused call reached the fake: the handshake fails before any request is written.
  EXPECT_TRUE(cloud_->Requests().empty());
}

TEST_F(HttpsTest, ChangedCaFileIsReadAgain) {
  ASSERT_TRUE(Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
  auto other = Start({});
  ASSERT_TRUE(other);
  // The same file, now with another CA: the parsed store of the first call must not be reused.
  ASSERT_TRUE(other->WriteCaFile(ca_file_).ok());
  // The path is the same but the content has changed, so the call fails because the certificate no
  // longer verifies.
  EXPECT_FALSE(Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
  ASSERT_TRUE(cloud_->WriteCaFile(ca_file_).ok());
  // Writing the right CA back makes the next call succeed again.
  EXPECT_TRUE(Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
  // A file without certificates trusts nothing.
  ASSERT_TRUE(std::ofstream(ca_file_, std::ios::trunc) << "not a certificate\n");
  EXPECT_FALSE(Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
}

// A bundle that has not changed for a while is read once, not for each call; rewritten in place
// (the same file, likely the same size), it is read again.
TEST_F(HttpsTest, SettledCaFileIsReadAgainWhenRewritten) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // settled: changed over 2 s ago
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
  auto other = Start({});
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->WriteCaFile(ca_file_).ok());
  // Even though the file had settled for over 2 s, rewriting it in place must be noticed, so this
  // call fails.
  EXPECT_FALSE(Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
}

// Out of descriptors, the call says so, not that the CA file cannot be set.
TEST_F(HttpsTest, NoDescriptorLeftIsSaidSo) {
  HttpExchange got;
  {
    // A soft limit equal to the lowest free descriptor leaves none to open. The limit holds only
    // inside this scope.
    testing::OpenFilesSoftLimit none_left(static_cast<rlim_t>(testing::LowestFreeDescriptor()));
    ASSERT_TRUE(none_left.ok());
    got = Send(Get(cloud_->BaseUrl(), "/crs"), fast_);
  }
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.status, 0);
  // The exact message is checked so the error names the descriptor shortage.
  EXPECT_EQ(got.error.message(), "too many open files");
  // Once the limit is restored at the closing brace, calls work again.
  EXPECT_TRUE(Send(Get(cloud_->BaseUrl(), "/crs"), fast_).error.ok());
}

TEST_F(HttpsTest, WrongHostNameIsRefused) {
  // The CA is trusted through ca_file_, so only the host-name check can fail: the certificate
  // names wrong.example, not the host of BaseUrl.
  auto wrong = Start({.port = 0, .api_key = "k", .server_names = {"wrong.example"}});
  ASSERT_TRUE(wrong);
  ASSERT_TRUE(wrong->WriteCaFile(ca_file_).ok());
  auto got = Send(Get(wrong->BaseUrl(), "/crs"), fast_);
  EXPECT_FALSE(got.error.ok());
  EXPECT_EQ(got.status, 0);
  EXPECT_TRUE(wrong->Requests().empty());
}

TEST_F(HttpsTest, RedirectIsNotFollowed) {
  cloud_->AddFault(Route::kRegisterList, Fault::Redirect());
  auto got = Send(Get(cloud_->BaseUrl(), "/crs"), fast_);
  ASSERT_TRUE(got.error.ok()) << got.error.text();
  // The 302 comes back as a completed exchange, and only the one request was made.
  EXPECT_EQ(got.status, 302);
  EXPECT_EQ(cloud_->Requests().size(), 1u);
}

TEST_F(HttpsTest, SlowReplyEndsInTheTimeout) {
  cloud_->AddFault(Route::kRegisterList,
                   Fault::Delay(std::chrono::milliseconds(3000)));
  auto start = std::chrono::steady_clock::now();
  // With a 3000 ms delay, the call must end on a timeout, and in under 2500 ms.
  auto got = Send(Get(cloud_->BaseUrl(), "/crs"), {std::chrono::milliseconds(1000), std::chrono::milliseconds(500)});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(got.error.ok());
  EXPECT_EQ(got.status, 0);
  EXPECT_NE(got.error.text().find("timed out"), std::string::npos) << got.error.text();
  EXPECT_LT(took, std::chrono::milliseconds(2500));
}

TEST_F(HttpsTest, BodyCutMidwayIsAReadFailureWithTheStatus) {
  cloud_->AddFault(Route::kRegisterList, Fault::Cut());
  auto got = Send(Get(cloud_->BaseUrl(), "/crs"), fast_);
  EXPECT_FALSE(got.error.ok());
  // The status was already read when the body broke off, so both the error and 401 are returned.
  EXPECT_EQ(got.status, 401);
}

TEST_F(HttpsTest, DroppedConnectionIsNoReply) {
  cloud_->AddFault(Route::kRegisterList, Fault::RegisterThenDrop());
  auto got = Send(Get(cloud_->BaseUrl(), "/crs"), fast_);
  // The connection is dropped before any reply byte, so no status is set.
  EXPECT_FALSE(got.error.ok());
  EXPECT_EQ(got.status, 0);
}

TEST_F(HttpsTest, ProxyVariablesAreIgnored) {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::setenv(name, "http://127.0.0.1:1", 1);
  }
  auto got = Send(Get(cloud_->BaseUrl(), "/crs"), fast_);
  // The variables are unset before any check, so a failing expectation cannot leave them set for
  // later tests.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
  EXPECT_TRUE(got.error.ok()) << got.error.text();
  EXPECT_EQ(got.status, 401);
}

TEST_F(HttpsTest, OnlyHttpsAndSafeHeaders) {
  std::string plain = "http://127.0.0.1:" + std::to_string(cloud_->port()) + "/partner/api/crs";
  auto got = Send(HttpRequest{"GET", plain, {}, ""}, fast_);
  ASSERT_FALSE(got.error.ok());
  // Only https is accepted; the exact message is part of what is checked.
  EXPECT_EQ(got.error.message(), "unsupported protocol scheme \"http\"");

  // The three-argument string constructor keeps the embedded NUL; each value with CR/LF, LF or NUL
  // is refused before sending.
  for (std::string bad : {std::string("a\r\nX-Evil: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
    auto refused = Send(HttpRequest{"GET", cloud_->BaseUrl() + "/crs", {{"cash-register-password", bad}}, ""}, fast_);
    EXPECT_FALSE(refused.error.ok());
  }
  // None of the refused calls reached the fake.
  EXPECT_TRUE(cloud_->Requests().empty());
}

TEST_F(HttpsTest, UnreachableHostIsNoReply) {
  uint16_t port = cloud_->port();
  // Destroying the fake leaves its port with nothing listening.
  cloud_.reset();
  auto got = Send(Get("https://127.0.0.1:" + std::to_string(port) + "/partner/api", "/crs"), fast_);
  EXPECT_FALSE(got.error.ok());
  EXPECT_EQ(got.status, 0);
}

}  // namespace
}  // namespace verolin::tolvena
