/*
 * Runs the client against a FakeCloud served over TLS on loopback, whose CA file is named in
 * VEROLIN_CA_FILE, with the service log written to a temporary file the tests read back. Settings
 * come from a lambda over the fixture's settings_, so Set changes what the next call reads, as a
 * configuration reload would. The tests cover both login forms, the headers, the settings checks,
 * the cloud's refusals and lost replies, the register lookup, request ids and the
 * one-operation-at-a-time lock.
 */
#include "service/tolvena/tolvena.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "logging/applog.h"
#include "protocol/v125/protocol.h"
#include "service/config/config.h"
#include "service/tolvena/request_id.h"
#include "testing/fake_cloud/fake_cloud.h"

namespace verolin::tolvena {
namespace {

using fake_cloud::FakeCloud;
using fake_cloud::Fault;
using fake_cloud::Json;
using fake_cloud::RecordedRequest;
using fake_cloud::Route;
namespace fs = std::filesystem;

// Twelve characters, the only length checkAuthData accepts.
constexpr char kSerial[] = "123456789012";
constexpr char kPassword[] = "secret";
constexpr char kPin[] = "4321";
// Characters that must be escaped in a query, so the escaping is seen to work.
constexpr char kApiKey[] = "partner key&x=1+/é";

// A receipt as the service posts it: one item of 98.50 paid in cash.
constexpr char kTicket[] =
    R"({"operation":"OPERATION_SELL","dateTime":{"date":{"year":2026,"month":12,"day":15},)"
    R"("time":{"hour":10,"minute":0,"second":0}},"operator":{"code":0},"domain":{"type":"DOMAIN_TRADING"},)"
    R"("items":[{"type":"ITEM_TYPE_COMMODITY","commodity":{"name":"Хлеб","sectionCode":"1","quantity":1000,)"
    R"("price":{"bills":"98","coins":50},"sum":{"bills":"98","coins":50}}}],)"
    R"("payments":[{"type":"PAYMENT_CASH","sum":{"bills":"98","coins":50}}],)"
    R"("amounts":{"total":{"bills":"98","coins":50},"taken":{"bills":"100","coins":0},"change":{"bills":"1","coins":50}}})";

// Each test gets its own fake cloud with one register in open shift 5 at document number 3, and a
// fresh log.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(protocol::RegisterSchema().ok());
    // Named by the process id, so test binaries running at once do not share a directory.
    dir_ = fs::temp_directory_path() / ("tolvena_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    logging::LogConfig log = logging::NewConfig();
    log.filename = (dir_ / "service.log").string();
    log.console = false;
    log.level = "debug";
    logging::NewLoggerWithConfig(log);

    // Port 0 lets the fake take a free port; it is given kApiKey, which the client's escaped query
    // must carry.
    auto cloud = FakeCloud::Start({.port = 0, .api_key = kApiKey, .server_names = {"127.0.0.1"}});
    ASSERT_TRUE(cloud.ok()) << cloud.error().text();
    cloud_ = std::move(*cloud);
    std::string ca = (dir_ / "ca.pem").string();
    ASSERT_TRUE(cloud_->WriteCaFile(ca).ok());
    ::setenv("VEROLIN_CA_FILE", ca.c_str(), 1);
    fake_cloud::RegisterSpec spec;
    spec.serial_number = kSerial;
    spec.password = kPassword;
    spec.pin = kPin;
    spec.shift_number = 5;
    spec.shift_open = true;
    spec.shift_document_number = 3;
    id_ = cloud_->AddRegister(spec);
    // The client's settings point at the fake's base URL with the same credentials the register
    // was made with.
    settings_ = CloudSettings{cloud_->BaseUrl(), kSerial, kPassword, kPin, kApiKey};
  }

  void TearDown() override {
    logging::Shutdown();
    ::unsetenv("VEROLIN_CA_FILE");
    cloud_.reset();
    fs::remove_all(dir_);
  }

  // The lambda reads settings_ under mu_ at each call, so a Set from the test thread is seen by
  // the next cloud call.
  ClientOptions Options(HttpTimeouts timeouts = {std::chrono::seconds(5), std::chrono::seconds(5)}) {
    return ClientOptions{[this] {
                           std::lock_guard<std::mutex> lock(mu_);
                           return settings_;
                         },
                         timeouts};
  }

  std::unique_ptr<Tolvena> NewClient() {
    auto [client, err] = Tolvena::NewTolvena(Options());
    EXPECT_TRUE(err.ok()) << err.text();
    // Clears the login NewTolvena made, so a test counts only its own requests.
    cloud_->ClearRequests();
    return std::move(client);
  }

  void Set(const std::function<void(CloudSettings&)>& change) {
    std::lock_guard<std::mutex> lock(mu_);
    change(settings_);
  }

  std::string Log() const {
    std::ifstream in(dir_ / "service.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The fake's current token for the register, which the newest login set.
  std::string Token() const { return cloud_->FindRegister(id_)->token; }

  fs::path dir_;
  std::unique_ptr<FakeCloud> cloud_;
  int id_ = 0;
  std::mutex mu_;
  CloudSettings settings_;
};

// NewTolvena's plain login, then Login's JSON one: both carry the same escaped key, the same body
// and the one Content-Type header.
TEST_F(ClientTest, LoginsSendTheEscapedKeyTheBodyAndOneHeader) {
  auto [client, err] = Tolvena::NewTolvena(Options());
  ASSERT_TRUE(err.ok()) << err.text();
  EXPECT_EQ(client->Lock().token(), Token());
  auto id = client->Login();
  ASSERT_TRUE(id.ok()) << id.error().text();
  EXPECT_EQ(*id, id_);

  auto requests = cloud_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // kApiKey escaped: space %20, & %26, = %3D, + %2B, / %2F, and é as its UTF-8 bytes %C3%A9.
  const std::string path = "/partner/api/auth/login?apiKey=partner%20key%26x%3D1%2B%2F%C3%A9";
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, path);
  EXPECT_EQ(requests[1].target, path + "&format=json");
  for (const auto& r : requests) {
    EXPECT_EQ(r.body, R"({"number":"123456789012","password":"secret"})");
    EXPECT_EQ(r.HeaderValues("Content-Type"), std::vector<std::string>{"application/json"});
    EXPECT_TRUE(r.HeaderValues("Authorization").empty());
    EXPECT_TRUE(r.HeaderValues("cash-register-password").empty());
    EXPECT_EQ(r.status, 200);
  }
  // Neither the key nor a token reaches the log.
  std::string log = Log();
  // The log must hold neither the key nor the token; the plain reply body and the JSON token
  // appear masked.
  EXPECT_EQ(log.find("partner"), std::string::npos);
  EXPECT_EQ(log.find(Token()), std::string::npos);
  EXPECT_NE(log.find("{DRV} <= data: ******"), std::string::npos) << log;
  EXPECT_NE(log.find("\"token\":\"******\""), std::string::npos) << log;
}

TEST_F(ClientTest, CallsCarryTheFiveHeadersAndTheNewestToken) {
  auto client = NewClient();
  // Connect makes two requests: the JSON login and the record read by the id it returned.
  ASSERT_TRUE(client->Connect().ok());
  auto requests = cloud_->Requests();
  ASSERT_EQ(requests.size(), 2u);  // the login, then the record
  const RecordedRequest& get = requests[1];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.target, "/partner/api/crs/" + std::to_string(id_));
  EXPECT_EQ(get.HeaderValues("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(get.HeaderValues("Accept"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(get.HeaderValues("cash-register-password"), std::vector<std::string>{kPin});
  // The fake accepts only the newest token; the first login's is stale by now.
  EXPECT_EQ(get.HeaderValues("Authorization"), std::vector<std::string>{"Bearer " + Token()});
  EXPECT_EQ(get.HeaderValues("X-Request-ID").size(), 1u);
  EXPECT_EQ(get.status, 200);

  // Ecr() without refresh returns the record Connect stored, with no request.
  auto ecr = client->Ecr();
  ASSERT_TRUE(ecr);
  EXPECT_EQ(ecr->id, id_);
  EXPECT_EQ(ecr->serial_number, kSerial);
  EXPECT_EQ(ecr->shift_number, 5);
  EXPECT_TRUE(ecr->shift_open);
  EXPECT_EQ(ecr->shift_document_number, 3);
  ASSERT_TRUE(ecr->data && ecr->data->preferences);
  EXPECT_EQ(ecr->data->preferences->default_item_type, "PIECE");
}

TEST_F(ClientTest, SettingsAreCheckedBeforeAnythingIsSent) {
  // Each case breaks one setting; the expected text is the first failure in checkAuthData's order,
  // so the last case names the ApiKey though all three are empty.
  struct Case {
    std::function<void(CloudSettings&)> change;
    const char* want;
  } cases[] = {
      {[](CloudSettings& s) { s.serial_number = "12345678901"; }, "unknow Ecr.SerialNumber"},
      {[](CloudSettings& s) { s.serial_number = "1234567890123"; }, "unknow Ecr.SerialNumber"},
      {[](CloudSettings& s) { s.serial_number = ""; }, "unknow Ecr.SerialNumber"},
      {[](CloudSettings& s) { s.password = ""; }, "unknow Ecr.Password"},
      {[](CloudSettings& s) { s.api_key = "", s.serial_number = "", s.password = ""; }, "unknow ApiKey"},
  };
  auto client = NewClient();
  for (const auto& c : cases) {
    // Saved and restored so each case changes only its own setting.
    CloudSettings saved = settings_;
    Set(c.change);
    EXPECT_EQ(client->Connect().text(),
              std::string("{DRV} atorization is not tight on Tolvena: {DRV} system error ") + c.want);
    EXPECT_EQ(client->AuthJWT().text(), std::string("{DRV} system error ") + c.want);
    Set([&](CloudSettings& s) { s = saved; });
  }
  // No case may reach the cloud, since the checks run before any request.
  EXPECT_TRUE(cloud_->Requests().empty());
}

TEST_F(ClientTest, RefusedAndUnreachableLogins) {
  auto client = NewClient();
  // A wrong password gets 401 from the fake, reported alike through Connect and NewTolvena.
  Set([](CloudSettings& s) { s.password = "wrong"; });
  EXPECT_EQ(client->Connect().text(),
            "{DRV} atorization is not tight on Tolvena: {DRV}  Авторизация не прошла. Проверьте ЗНМ и пароль "
            "приложения: [401] <nil>");
  auto [refused, err] = Tolvena::NewTolvena(Options());
  EXPECT_TRUE(refused);  // the client comes back with the error
  EXPECT_EQ(err.text(), "{DRV}  Авторизация не прошла. Проверьте ЗНМ и пароль приложения: [401] <nil>");

  // Port 1 on loopback refuses the connection, so the failure is in sending; the text holds no URL
  // and so no key.
  Set([](CloudSettings& s) { s.password = kPassword, s.url = "https://127.0.0.1:1/partner/api"; });
  std::string text = client->Connect().text();
  EXPECT_EQ(text.rfind("{DRV} atorization is not tight on Tolvena: {DRV} send request to Tolvena: ", 0), 0u) << text;
  EXPECT_EQ(text.find("partner"), std::string::npos);  // no URL, so no key, in the text

  // A plain http URL is refused before any connection.
  Set([](CloudSettings& s) { s.url = "http://127.0.0.1:1/partner/api"; });
  EXPECT_EQ(client->Connect().text(),
            "{DRV} atorization is not tight on Tolvena: {DRV} send request to Tolvena: unsupported protocol scheme "
            "\"http\"");
}

TEST_F(ClientTest, RecordRequestWithoutReply) {
  auto client = NewClient();
  // Lost on the kept connection and again on the new one.
  cloud_->AddFault(Route::kRegister, Fault::RegisterThenDrop().Times(2));
  // Times(2) covers both the GET and its one resend, so the reply never arrives and the status is
  // 0.
  std::string text = client->Connect().text();
  EXPECT_EQ(text.rfind("{DRV}  Cервре не отвечает или отвечает плохо: [0] не удалось опросить серврер: ", 0), 0u)
      << text;
}

// Each fault answers the record read after a good login; the expected texts are parserResponse's
// per status, a known 400 code translated, and a record that fails to read.
TEST_F(ClientTest, CloudRefusalsOfTheRecordCall) {
  struct Case {
    Fault fault;
    std::string want;
  } cases[] = {
      {Fault::Reply(400, R"({"code":"WRONG_PASSWORD","message":"Invalid","meta":null,"url":"/crs"})"),
       "{DRV}  ответ Tolvena: [WRONG_PASSWORD]\nОшибочный пароль (PIN code)"},
      {Fault::Reply(401, "{}"), "{DRV}  Авторизация не прошла. Проверьте ЗНМ и пароль приложения: [401] <nil>"},
      {Fault::Reply(404, "{}"), "{DRV}  Метод API Tolvena не поддерживается: [404] <nil>"},
      {Fault::Reply(500, "oops", "text/plain"), "{DRV}  Cервре не отвечает или отвечает плохо: [500] <nil>"},
      {Fault::Redirect(), "{DRV}  Cервре не отвечает или отвечает плохо: [302] <nil>"},
      {Fault::Patch(Json{{"shiftNumber", "5"}}),
       "json: cannot unmarshal string into Go struct field CashRegister.shiftNumber of type int32"},
  };
  auto client = NewClient();
  for (const auto& c : cases) {
    cloud_->ClearRequests();
    cloud_->AddFault(Route::kRegister, c.fault);
    EXPECT_EQ(client->Connect().text(), c.want);
    EXPECT_EQ(cloud_->Requests().size(), 2u);  // a redirect is not followed
  }
  // A 400 whose body is not JSON cannot be read as a bad request, so the text is the parse
  // failure.
  std::string text = [&] {
    cloud_->AddFault(Route::kRegister, Fault::Reply(400, "<html>"));
    return client->Connect().text();
  }();
  EXPECT_EQ(text.rfind("{DRV} разбора плохого ответа от Tolvena: ", 0), 0u) << text;
}

// A well-formed wrong PIN reaches the cloud and is refused there; one with CRLF fails in
// headerSetAuthData, so the record GET is never sent.
TEST_F(ClientTest, WrongPinIsRefusedByTheCloudAndUnsafeOnesAreNotSent) {
  auto client = NewClient();
  Set([](CloudSettings& s) { s.pin_code = "0000"; });
  EXPECT_EQ(client->Connect().text(), "{DRV}  ответ Tolvena: [WRONG_PASSWORD]\nОшибочный пароль (PIN code)");
  cloud_->ClearRequests();
  Set([](CloudSettings& s) { s.pin_code = "4321\r\nX-Evil: 1"; });
  EXPECT_EQ(client->Connect().text(),
            "{DRV}  Cервре не отвечает или отвечает плохо: [0] {DRV} system error invalid Ecr.PinCode: it holds a "
            "line break or NUL");
  ASSERT_EQ(cloud_->Requests().size(), 1u);  // only the login went out
  EXPECT_EQ(cloud_->Requests()[0].method, "POST");
}

TEST_F(ClientTest, SlowCloudEndsInTheTimeout) {
  // Timeouts shorter than the 3 s delay, so the call must fail with a timeout before the fake
  // replies.
  auto [client, err] = Tolvena::NewTolvena(Options({std::chrono::seconds(2), std::chrono::milliseconds(700)}));
  ASSERT_TRUE(err.ok());
  cloud_->AddFault(Route::kRegister, Fault::Delay(std::chrono::seconds(3)));
  auto start = std::chrono::steady_clock::now();
  std::string text = client->Connect().text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(text.rfind("{DRV}  Cервре не отвечает или отвечает плохо: [0] не удалось опросить серврер: ", 0), 0u)
      << text;
  EXPECT_NE(text.find("timed out"), std::string::npos) << text;
}

// role builds one userCashRegisterRoles entry and list wraps entries in the _embedded shape Ecr
// reads.
TEST_F(ClientTest, LookupInTheRegisterList) {
  auto client = NewClient();
  auto role = [](int id, const std::string& serial) {
    return Json{{"cashRegister", {{"id", id}, {"serialNumber", serial}}}, {"roles", {{"id", 1}}}};
  };
  auto list = [&](std::vector<Json> roles) {
    return Json{{"_embedded", {{"userCashRegisterRoles", roles}}}}.dump();
  };
  cloud_->AddFault(Route::kRegisterList,
                   Fault::Reply(200, list({role(11, "999999999999"), role(12, kSerial), role(13, kSerial)})));
  auto found = client->Ecr(true);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, 12);

  // Not in the list: none, and the held record stays.
  cloud_->AddFault(Route::kRegisterList, Fault::Reply(200, list({role(11, "999999999999")})));
  EXPECT_FALSE(client->Ecr(true));
  // A refused list gives none too.
  cloud_->AddFault(Route::kRegisterList, Fault::Reply(500, "{}"));
  EXPECT_FALSE(client->Ecr(true));
  ASSERT_TRUE(client->Ecr());
  EXPECT_EQ(client->Ecr()->id, 12);

  // A list that reads only in part still serves.
  cloud_->AddFault(Route::kRegisterList,
                   Fault::Reply(200, R"({"_embedded":{"userCashRegisterRoles":[{"cashRegister":{"id":14,"serialNumber":")" +
                                         std::string(kSerial) + R"(","year":"x"}}]}})"));
  // year "x" makes the read fail, but id and serial, already read, still match.
  ASSERT_TRUE(client->Ecr(true));
  EXPECT_EQ(client->Ecr()->id, 14);

  // The real list of the fake.
  ASSERT_TRUE(client->Ecr(true));
  EXPECT_EQ(client->Ecr()->id, id_);
}

TEST_F(ClientTest, StatusIsFreshAndReportsRefusals) {
  auto client = NewClient();
  auto status = client->Status();
  ASSERT_TRUE(status.ok()) << status.error().text();
  EXPECT_EQ(status->id, id_);
  EXPECT_TRUE(status->shift_open);
  std::vector<std::string> paths;
  // Query strings are cut so the login's apiKey stays out of the compared paths; the order is
  // Connect's two requests, the lookup, then Status's own read.
  for (const auto& r : cloud_->Requests()) paths.push_back(r.method + " " + r.target.substr(0, r.target.find('?')));
  std::string cr = "GET /partner/api/crs/" + std::to_string(id_);
  EXPECT_EQ(paths, (std::vector<std::string>{"POST /partner/api/auth/login", cr, "GET /partner/api/crs", cr}));

  // The record Status read is not kept.
  cloud_->AddFault(Route::kRegister, Fault::Patch(Json::object()));
  // Faults go to the record reads in order: the empty patch to Connect's, shiftOpen false to
  // Status's own, which is not stored.
  cloud_->AddFault(Route::kRegister, Fault::Patch(Json{{"shiftOpen", false}}));
  status = client->Status();
  ASSERT_TRUE(status.ok());
  EXPECT_FALSE(status->shift_open);
  // ecr_ came from the list, so it still shows the shift open.
  EXPECT_TRUE(client->Ecr()->shift_open);

  // A refusal or a failed call of the last request is an error, not an empty success.
  cloud_->AddFault(Route::kRegister, Fault::Patch(Json::object()));
  // A 500 on Status's own read is an error even though its body would read as a record.
  cloud_->AddFault(Route::kRegister, Fault::Reply(500, R"({"shiftOpen":true})"));
  EXPECT_EQ(client->Status().error().text(), "{DRV}  Cервре не отвечает или отвечает плохо: [500] <nil>");
  cloud_->AddFault(Route::kRegister, Fault::Patch(Json::object()));
  // The cut reply arrives with a status but its body fails, so Status returns the call's read
  // error.
  cloud_->AddFault(Route::kRegister, Fault::Cut());
  std::string text = client->Status().error().text();
  EXPECT_EQ(text.rfind("чтение ответа от сервера: ", 0), 0u) << text;

  // Not in the list: the register cannot be determined.
  Set([](CloudSettings& s) { s.serial_number = "000000000000"; });
  // The faked login succeeds with id 1 and Connect reads {} as the record, but the list has no
  // roles, so no register is found.
  cloud_->AddFault(Route::kLogin, Fault::Reply(200, R"({"id":1,"token":"t"})"));
  cloud_->AddFault(Route::kRegister, Fault::Reply(200, "{}"));
  cloud_->AddFault(Route::kRegisterList, Fault::Reply(200, "{}"));
  EXPECT_EQ(client->Status().error().text(), "ошибка опроделения ККМ");
}

TEST_F(ClientTest, RequestIdsAreFreshExceptForAReceiptRegistration) {
  auto client = NewClient();
  // One session for every request below, holding the lock until the test ends.
  Tolvena::Session s = client->Lock();
  ASSERT_TRUE(s.Connect().ok());
  s.Request("GET", "/crs");
  std::set<std::string> ids;
  for (const auto& r : cloud_->Requests()) {
    if (r.method == "GET") ids.insert(r.Header("X-Request-ID"));
  }
  // Connect's record GET and the list GET each got a fresh id.
  ASSERT_EQ(ids.size(), 2u);
  for (const auto& id : ids) {
    EXPECT_EQ(id.size(), 36u);
    // 36 characters with '4' at index 14, the UUID's version digit.
    EXPECT_EQ(id[14], '4');
  }

  // A receipt open: its registration carries its own id on every attempt; other calls stay fresh.
  s.ticket().emplace(ReceiptRequestId(5, 4));
  const std::string receipt_id = s.ticket()->request_id;
  EXPECT_EQ(receipt_id, "5451ab32a491fd8a9eff606498a6262b");
  cloud_->ClearRequests();
  // The reply is lost on the kept connection and on the new one the call tries once more.
  cloud_->AddFault(Route::kTicket, Fault::RegisterThenDrop().Times(2));
  const std::string path = "/crs/" + std::to_string(id_) + "/tickets";
  // The POST and its one resend both lose their reply, so the first call ends with status 0.
  CloudResponse first = s.Request("POST", path, std::string(kTicket), receipt_id);
  EXPECT_EQ(first.status, 0);
  EXPECT_FALSE(first.error.ok());
  // An unrelated GET between the attempts gets a fresh id.
  s.Request("GET", "/crs");
  // The caller's retry reuses receipt_id and this time gets its reply.
  CloudResponse retry = s.Request("POST", path, std::string(kTicket), receipt_id);
  ASSERT_TRUE(retry.error.ok()) << retry.error.text();
  EXPECT_EQ(retry.status, 200);

  auto requests = cloud_->Requests();
  ASSERT_EQ(requests.size(), 4u);
  // Requests 0 and 1 are the first attempt and its resend, 3 the caller's retry.
  for (size_t i : {0, 1, 3}) EXPECT_EQ(requests[i].Header("X-Request-ID"), receipt_id) << i;
  EXPECT_NE(requests[2].Header("X-Request-ID"), receipt_id);
  EXPECT_EQ(ids.count(requests[2].Header("X-Request-ID")), 0u);

  // The cloud knew the retry: one receipt, and the reply of the first attempt.
  auto view = cloud_->FindRegister(id_);
  // One document despite three POSTs, and the retry's reply equals the one stored for the first,
  // shift 5 document 4.
  ASSERT_EQ(view->documents.size(), 1u);
  TicketResponse reply;
  ASSERT_TRUE(ReadCloudRecord(retry.body, "TicketResponse", &reply).ok());
  EXPECT_EQ(reply.shift_number, 5);
  EXPECT_EQ(reply.shift_document_number, 4);
  EXPECT_EQ(reply.command, "COMMAND_TICKET");
  EXPECT_EQ(reply.external_id, receipt_id);
  EXPECT_EQ(view->documents[0].reply.dump(), Json::parse(retry.body).dump());
}

// While the test holds a session, Connect on another thread must block and send nothing; it
// completes after the session ends.
TEST_F(ClientTest, OneOperationAtATime) {
  auto client = NewClient();
  std::atomic<bool> done{false};
  std::thread other;
  {
    Tolvena::Session s = client->Lock();
    other = std::thread([&] {
      client->Connect();
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done);
    EXPECT_TRUE(cloud_->Requests().empty());
  }
  other.join();
  EXPECT_TRUE(done);
  // The blocked Connect then sent its login and its record read.
  EXPECT_EQ(cloud_->Requests().size(), 2u);
}

TEST(ConfiguredSettings, FollowTheConfiguration) {
  ::setenv("VEROLIN_API_KEY", "key-from-env", 1);
  // The API key is expected from VEROLIN_API_KEY, set just above; the other four settings come
  // from this update.
  config::Update([](config::Cfg& c) {
    c.Api.Url = "https://one.example/api";
    c.Ecr.SerialNumber = "111111111111";
    c.Ecr.Password = "p1";
    c.Ecr.PinCode = "1";
  });
  CloudSettings s = ConfiguredSettings();
  EXPECT_EQ(s.url, "https://one.example/api");
  EXPECT_EQ(s.serial_number, "111111111111");
  EXPECT_EQ(s.password, "p1");
  EXPECT_EQ(s.pin_code, "1");
  EXPECT_EQ(s.api_key, "key-from-env");
  // Only the URL changes; the next ConfiguredSettings reads the new snapshot.
  config::Update([](config::Cfg& c) { c.Api.Url = "https://two.example/api"; });
  EXPECT_EQ(ConfiguredSettings().url, "https://two.example/api");
  ::unsetenv("VEROLIN_API_KEY");
}

}  // namespace
}  // namespace verolin::tolvena
