#include "service/handler/handlers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <tuple>

#include "common/thread_start.h"
#include "logging/applog.h"
#include "service/config/config.h"
#include "service/handler/body.h"
#include "service/handler/fake_client.h"
#include "service/tolvena/tolvena.h"
#include "service/handler/routes.h"
#include "service/router/envelope.h"
#include "service/router/middleware.h"
#include "testing/temp_dir.h"

namespace verolin::handler {
namespace {

using nlohmann::ordered_json;
using verolin::testing::ReadFile;
using verolin::testing::TempDir;

struct Reply {
  int status = 0;
  ordered_json body;
};

class Rest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::Environment env;
    env.lookup = [root = dir_.path()](const std::string& name) -> std::optional<std::string> {
      if (name == "ALLUSERSPROFILE") return root;
      return std::nullopt;
    };
    env_ = env;
    config::Load(env_);
    logging::LogConfig log = logging::NewConfig();
    log.filename = dir_ / "verolin.log";
    log.level = "debug";
    log.console = false;
    logging::NewLoggerWithConfig(log);

    BuildRouter({});
  }
  // The router as the process builds it, with `settings` copied.
  void BuildRouter(const RouteSettings& settings) {
    router::RouterSettings front;
    front.upload_limit = [] { return int64_t{0}; };  // 1 MiB
    router_ = router::NewRouter(front);
    LoadRoutes(*router_, settings, [this] {
      return std::pair<std::shared_ptr<Client>, Error>(client_, login_error_);
    });
  }
  void TearDown() override { logging::Shutdown(); }

  Reply Serve(const std::string& method, const std::string& path, std::string body = "",
              std::string content_type = "application/json",
              const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    router::Request r;
    for (const auto& [name, value] : headers) r.headers.Set(name, value);
    r.method = method;
    r.target = path;
    r.path = path.substr(0, path.find('?'));
    r.remote_addr = "127.0.0.1:5000";
    if (!content_type.empty()) r.headers.Set("Content-Type", content_type);
    auto pos = std::make_shared<size_t>(0);
    auto text = std::make_shared<std::string>(std::move(body));
    r.body = [pos, text](char* buf, size_t cap) -> Result<size_t> {
      size_t n = std::min(cap, text->size() - *pos);
      std::copy_n(text->data() + *pos, n, buf);
      *pos += n;
      return n;
    };
    router::ResponseRecorder w;
    router_->ServeHTTP(w, r);
    Reply reply{w.response().status, ordered_json::parse(w.response().body.view(), nullptr, false)};
    return reply;
  }
  std::string Log() {
    logging::Shutdown();
    return ReadFile(dir_ / "verolin.log");
  }

  TempDir dir_;
  config::Environment env_;
  std::shared_ptr<FakeClient> client_ = std::make_shared<FakeClient>();
  Error login_error_;
  std::shared_ptr<router::Router> router_;
};

ordered_json Error400(const std::string& text) {
  return {{"status", false}, {"code", 400}, {"message", "Bad Request"}, {"error", text}};
}

TEST_F(Rest, BodiesDecodeAsEachRouteReadsThem) {
  struct Case {
    std::string path;
    std::string body;
    std::string error;  // "" for success
  } cases[] = {
      {"/ticket/open", R"({"TICKET_TYPE":"sale","lang":"1","iin":"123"})", ""},
      {"/ticket/open", R"({"lang":1})",
       "json: cannot unmarshal number into Go struct field TicketOpen.lang of type string"},
      {"/ticket/open", "null", ""},
      {"/ticket/addItem", R"({"name":"a"} x)", "invalid character 'x' after top-level value"},
      {"/ticket/addItem", R"({"departament":1.5})",
       "json: cannot unmarshal number 1.5 into Go struct field TicketItem.departament of type int32"},
      {"/ticket/addItem", R"({"departament":3000000000})",
       "json: cannot unmarshal number 3000000000 into Go struct field TicketItem.departament of type int32"},
      {"/ticket/addItem", R"({"price":"10"})",
       "json: cannot unmarshal string into Go struct field TicketItem.price of type float64"},
      {"/ticket/close", "", "unexpected end of JSON input"},
      {"/ticket/close", "[1]", "json: cannot unmarshal array into Go value of type structs.TicketPay"},
      {"/settings/printer", "", "EOF"},
      {"/settings", R"({"SerialNumber":"1","Password":"2","PinCode":"3"} trailing)", ""},
      {"/printString", R"({"Print_Text":"hi \u00e9"})", ""},
      {"/printString", std::string(R"({"print_text":")") + std::string(2 << 20, 'a') + "\"}",
       "http: request body too large"},
      {"/barcode", R"({"type":"qr","data":"x","print_text":1})",
       "json: cannot unmarshal number into Go struct field Barcode.print_text of type bool"},
  };
  for (const auto& c : cases) {
    Reply got = Serve("POST", "/api/v1" + c.path, c.body);
    if (c.error.empty()) {
      EXPECT_EQ(got.status, 200) << c.path << " " << c.body << " " << got.body.dump();
    } else {
      EXPECT_EQ(got.body, Error400(c.error)) << c.path << " " << c.body.substr(0, 60);
    }
  }
  EXPECT_EQ(client_->opened.TicketType, std::nullopt);  // the null body came last
  EXPECT_EQ(client_->text, "hi é");
}

TEST_F(Rest, DecodedFieldsReachTheClient) {
  Serve("POST", "/api/v1/ticket/open", R"({"ticket_type":"sale","lang":"1","iin":"123"})");
  EXPECT_EQ(client_->opened.TicketType, "sale");
  EXPECT_EQ(client_->opened.Language, "1");
  EXPECT_EQ(client_->opened.BinIin, "123");
  Reply item = Serve("POST", "/api/v1/ticket/addItem",
                     "{\"name\":\"Хлеб \xff\"," R"("tax":12,"price":10.5,"quantity":2,"departament":3,)"
                     R"("offer_precent":-5,"unit_code":"796","excise":"e"})");
  EXPECT_EQ(item.body["message"], "Success") << item.body.dump();
  EXPECT_EQ(client_->item.Name, "Хлеб \xef\xbf\xbd");  // invalid UTF-8 becomes U+FFFD
  EXPECT_EQ(client_->item.Price, 10.5);
  EXPECT_EQ(client_->item.Department, 3);
  EXPECT_EQ(client_->item.OfferPrecent, -5);
  Reply closed = Serve("POST", "/api/v1/ticket/close", R"({"cash":100,"card":1.25})");
  EXPECT_EQ(client_->paid.Cash, 100);
  EXPECT_EQ(client_->paid.Card, 1.25);
  EXPECT_EQ(closed.body["data"].dump(),
            R"({"document":4,"shift":2,"shift_closing_check":5,"url":"https://check/1",)"
            R"("fiscal_sign":"123","date_time":"2024-01-15 09:00:00"})");
  Reply opened = Serve("POST", "/api/v1/ticket/open", "{}");
  EXPECT_EQ(opened.body["data"].dump(), R"({"document":4,"shift":2})");
  Serve("POST", "/api/v1/barcode", R"({"type":"ean13","data":"4600000000008","pos":1,"high":2})");
  EXPECT_EQ(client_->barcode.Type, "ean13");
  EXPECT_EQ(client_->barcode.High, 2);
}

TEST_F(Rest, PagesOfOtherSitesAreRefused) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  BuildRouter({.site = {.served = router::ServedNames({"pos1"}, {"192.168.1.20", "fe80::1"}), .port = "8900"}});
  const std::string kHost = "127.0.0.1:8900";
  struct Case {
    Headers headers;
    int status;
  } cases[] = {
      {{}, 200},  // the add-ins, point-of-sale programs
      {{{"Host", kHost}, {"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://127.0.0.1:8900"}}, 200},
      {{{"Host", kHost}, {"Sec-Fetch-Site", "none"}}, 200},  // typed into the address bar
      // The interface opened at another of the service's names: cross-site to the browser.
      {{{"Host", kHost}, {"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://localhost:8900"}}, 200},
      {{{"Host", "localhost:8900"}, {"Sec-Fetch-Site", "same-site"}, {"Origin", "http://[::1]:8900"}}, 200},
      {{{"Host", kHost}, {"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://POS1.:8900"}}, 200},
      {{{"Origin", "http://127.0.0.1:8900"}}, 200},
      // This computer at any of its addresses: loopback, its interfaces.
      {{{"Host", kHost}, {"Origin", "http://127.5.5.5:8900"}}, 200},
      {{{"Host", kHost}, {"Origin", "http://192.168.1.20:8900"}}, 200},
      {{{"Host", kHost}, {"Origin", "http://[fe80::1]:8900"}}, 200},
      {{{"Host", kHost}, {"Origin", "http://[::ffff:127.0.0.1]:8900"}}, 200},
      // A page calling its own address, whatever it is (a forwarded port too).
      {{{"Host", "203.0.113.7:8900"}, {"Origin", "http://203.0.113.7:8900"}}, 200},
      {{{"Host", "203.0.113.7"}, {"Origin", "http://203.0.113.7"}}, 200},
      {{{"Host", kHost}, {"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://203.0.113.7:8900"}}, 403},
      {{{"Host", kHost}, {"Origin", "http://192.168.1.66:8900"}}, 403},
      {{{"Host", kHost}, {"Origin", "http://[2001:db8::1]:8900"}}, 403},
      {{{"Host", kHost}, {"Origin", "http://[::ffff:203.0.113.7]:8900"}}, 403},
      {{{"Host", "203.0.113.7:8900"}, {"Origin", "http://203.0.113.7:8901"}}, 403},
      {{{"Host", "203.0.113.7:8900"}, {"Origin", "http://203.0.113.8:8900"}}, 403},
      {{{"Host", kHost}, {"Origin", "http://192.168.1.20:8901"}}, 403},
      {{{"Host", kHost}, {"Origin", "http://127.0.0.1"}}, 403},
      {{{"Host", kHost}, {"Sec-Fetch-Site", "cross-site"}}, 403},  // <img src=...> of another site
      {{{"Host", kHost}, {"Sec-Fetch-Site", "same-site"}, {"Origin", "http://127.0.0.1:3000"}}, 403},
      {{{"Host", kHost}, {"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://localhost:8901"}}, 403},
      {{{"Host", kHost}, {"Origin", "http://localhost"}}, 403},  // port 80
      {{{"Host", kHost}, {"Origin", "https://127.0.0.1:8900"}}, 403},
      {{{"Host", kHost}, {"Origin", "http://127.0.0.1:8900/"}}, 403},
      {{{"Host", kHost}, {"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://evil.example:8900"}}, 403},
      {{{"Host", kHost}, {"Origin", "http://evil.example"}}, 403},  // a browser without Sec-Fetch
      {{{"Host", kHost}, {"Origin", "null"}}, 403},
  };
  for (const auto& c : cases) {
    Reply got = Serve("GET", "/api/v1/shift/close", "", "", c.headers);
    EXPECT_EQ(got.status, c.status) << ordered_json(c.headers).dump();
    if (c.status == 403) {
      EXPECT_EQ(got.body, ordered_json({{"status", false},
                                        {"code", 403},
                                        {"message", "Forbidden"},
                                        {"error", "requests from pages of other sites are refused; allow the "
                                                  "page's origin in Server.Cors.AllowedOrigin"}}));
    }
  }
  EXPECT_EQ(client_->calls.size(), 13u);

  // Another port of the service's own: its pages are the ones on that port.
  BuildRouter({.site = {.port = "9000"}});
  EXPECT_EQ(Serve("GET", "/api/v1/version", "", "", {{"Origin", "http://localhost:9000"}}).status, 200);
  EXPECT_EQ(Serve("GET", "/api/v1/version", "", "", {{"Origin", "http://localhost:8900"}}).status, 403);

  // An origin named in the settings gets through; "*" names none.
  Headers page = {{"Host", kHost}, {"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://pos.example"}};
  EXPECT_EQ(Serve("GET", "/api/v1/version", "", "", page).status, 403);
  BuildRouter({.site = {.allowed_origin = "http://pos.example"}});
  EXPECT_EQ(Serve("GET", "/api/v1/version", "", "", page).status, 200);
  // The path goes into the log line with its line breaks escaped.
  EXPECT_EQ(Serve("GET", "/api/v1/version\r\n2023/10/02 18:37:05.123 +0600\terror\tforged", "", "",
                  {{"Sec-Fetch-Site", "cross-site"}})
                .status,
            403);
  std::string log = Log();
  EXPECT_NE(log.find("cross-site request refused: GET /api/v1/version from origin \"http://pos.example\""),
            std::string::npos);
  EXPECT_NE(log.find("cross-site request refused: GET /api/v1/version\\r\\n2023/10/02 18:37:05.123 +0600"
                     "\\terror\\tforged from origin \"\"\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("\terror\tforged"), std::string::npos) << log;
}

// The Host check stands before every route: REST, the interface, the document, not-found replies.
TEST_F(Rest, ForeignHostsAreRefusedOnEveryRoute) {
  BuildRouter({.site = {.served = router::ServedNames({"pos1"})}});
  for (const char* path : {"/api/v1/shift/close", "/api/v1/nothing", "/", "/doc/", "/nothing"}) {
    EXPECT_EQ(Serve("GET", path, "", "", {{"Host", "evil.example:8900"}}).status, 403) << path;
    EXPECT_NE(Serve("GET", path, "", "", {{"Host", "pos1:8900"}}).status, 403) << path;
  }
  EXPECT_EQ(client_->calls, std::vector<std::string>{"ShiftClose"});
}

// Browsers send no fetch metadata to names they do not count as local (0.0.0.0, the IPv4-mapped
// forms, the computer's name, its network addresses), and a page may leave out its Referer: there
// an image or a link of any page shows only that a browser sent it. Such a request acts on
// nothing, and leaves the last message alone; programs and the service's own pages act as before.
TEST_F(Rest, BrowsersActOnlyForTheServicesOwnPages) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  BuildRouter({.site = {.served = router::ServedNames({"pos1"}, {"192.168.1.20"}), .port = "8900"}});
  const std::string kBrowser = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/156.0 Safari/537.36";
  const std::string kImage = "image/avif,image/webp,image/apng,image/*,*/*;q=0.8";
  const std::string kPage = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
  enum Who { kActs, kUnknownPage };
  struct Case {
    Headers headers;
    Who who;
  } cases[] = {
      // Programs.
      {{{"Host", "127.0.0.1:8900"}}, kActs},
      {{{"Host", "0.0.0.0:8900"}, {"User-Agent", "curl/7.88.1"}, {"Accept", "*/*"}}, kActs},
      {{{"Host", "pos1:8900"}, {"User-Agent", "1C+Enterprise/8.3"}, {"Accept", "application/json"}}, kActs},
      {{{"Host", "[::ffff:127.0.0.1]:8900"}, {"User-Agent", "node"}, {"Accept", "*/*"}, {"Sec-Fetch-Mode", "cors"}},
       kActs},
      // The service's own pages and the address bar.
      {{{"Host", "127.0.0.1:8900"}, {"User-Agent", kBrowser}, {"Sec-Fetch-Site", "same-origin"}}, kActs},
      {{{"Host", "127.0.0.1:8900"}, {"User-Agent", kBrowser}, {"Accept", kPage}, {"Sec-Fetch-Site", "none"}}, kActs},
      {{{"Host", "0.0.0.0:8900"}, {"User-Agent", kBrowser}, {"Referer", "http://0.0.0.0:8900/"}}, kActs},
      {{{"Host", "pos1:8900"}, {"User-Agent", kBrowser}, {"Referer", "http://POS1:8900/index.html?x=1"}}, kActs},
      {{{"Host", "[::ffff:7f00:1]:8900"}, {"User-Agent", kBrowser}, {"Referer", "http://[::ffff:7f00:1]:8900/"}},
       kActs},
      {{{"Host", "192.168.1.20:8900"}, {"User-Agent", kBrowser}, {"Origin", "http://192.168.1.20:8900"}}, kActs},
      // Browsers that show no page of the service.
      {{{"Host", "0.0.0.0:8900"}, {"User-Agent", kBrowser}, {"Accept", kImage}}, kUnknownPage},
      {{{"Host", "0.0.0.0:8900"}, {"Accept", kImage}}, kUnknownPage},
      {{{"Host", "0.0.0.0:8900"}, {"User-Agent", kBrowser}}, kUnknownPage},
      {{{"Host", "[::ffff:7f00:1]:8900"}, {"User-Agent", kBrowser}, {"Referer", "https://evil.example/page"}},
       kUnknownPage},
      {{{"Host", "[::ffff:127.0.0.1]:8900"}, {"Referer", "http://evil.example:8900/"}}, kUnknownPage},
      {{{"Host", "pos1:8900"}, {"User-Agent", kBrowser}, {"Accept", kPage}}, kUnknownPage},  // a link
      {{{"Host", "pos1:8900"}, {"Referer", "http://pos1:8901/"}}, kUnknownPage},
      {{{"Host", "pos1"}, {"Referer", "http://pos1:8900/"}}, kUnknownPage},
      {{{"Host", "0.0.0.0:8900"}, {"Referer", "http://127.0.0.1:8900/"}}, kUnknownPage},  // not the Host's own
      {{{"Host", "0.0.0.0:8900"}, {"Referer", "http://0.0.0.0:8900.evil.example/"}}, kUnknownPage},
      {{{"Host", "0.0.0.0:8900"}, {"Referer", "http://0.0.0.0:8900@evil.example/"}}, kUnknownPage},
      {{{"Host", "0.0.0.0:8900"}, {"Referer", "https://0.0.0.0:8900/"}}, kUnknownPage},
      {{{"Host", "192.168.1.20:8900"}, {"Sec-Fetch-Dest", "image"}}, kUnknownPage},
      {{{"Host", "192.168.1.20:8900"}, {"User-Agent", kBrowser}, {"Sec-Fetch-Site", "whatever"}}, kUnknownPage},
  };
  const std::pair<const char*, const char*> acting[] = {
      {"GET", "/api/v1/shift/close"},      {"GET", "/api/v1/shift/open"},    {"GET", "/api/v1/shift/report/x"},
      {"GET", "/api/v1/ticket/cancel"},    {"GET", "/api/v1/ticket/repeat"}, {"GET", "/api/v1/opencashdrawer"},
      {"GET", "/api/v1/settings/printer/off"}, {"GET", "/api/v1/lastError"},
  };
  client_->fail["ShiftOpen"] = "the last failure";
  for (const auto& c : cases) {
    SCOPED_TRACE(ordered_json(c.headers).dump());
    client_->calls.clear();
    Serve("GET", "/api/v1/shift/open");  // a program's failure, for the last message
    client_->calls.clear();
    for (const auto& [method, path] : acting) {
      Reply got = Serve(method, path, "", "", c.headers);
      if (c.who == kActs) {
        EXPECT_NE(got.status, 403) << path << ": " << got.body.dump();
        continue;
      }
      EXPECT_EQ(got.body, ordered_json({{"status", false},
                                        {"code", 403},
                                        {"message", "Forbidden"},
                                        {"error", "a browser changes nothing here unless it comes from the "
                                                  "service's own page; open http://127.0.0.1:8900/ on this "
                                                  "computer"}}))
          << path;
    }
    // A POST acts too, and reads and not-found replies answer without touching the last message.
    Reply posted = Serve("POST", "/api/v1/printString", R"({"print_text":"x"})", "application/json", c.headers);
    EXPECT_EQ(posted.status, c.who == kActs ? 200 : 403) << posted.body.dump();
    EXPECT_EQ(Serve("GET", "/api/v1/version", "", "", c.headers).status, 200);
    EXPECT_EQ(Serve("GET", "/api/v1/nothing", "", "", c.headers).status, 404);
    EXPECT_EQ(Serve("POST", "/any?text", "x", "text/plain", c.headers).status, 405);
    if (c.who == kUnknownPage) {
      EXPECT_TRUE(client_->calls.empty()) << ordered_json(client_->calls).dump();
      EXPECT_EQ(Serve("GET", "/api/v1/lastError").body["data"], "the last failure");
    }
  }
}

// A page of another site writes no last message either: not with a not-found or not-allowed reply
// outside the REST routes, which no cross-site refusal stands before.
TEST_F(Rest, PagesOfOtherSitesLeaveTheLastMessage) {
  client_->fail["ShiftOpen"] = "the last failure";
  const std::vector<std::pair<std::string, std::string>> pages[] = {
      {{"Origin", "http://evil.example"}},
      {{"Origin", "null"}},
      {{"Sec-Fetch-Site", "cross-site"}, {"User-Agent", "Mozilla/5.0"}},
  };
  for (const auto& page : pages) {
    Serve("GET", "/api/v1/shift/open");
    EXPECT_EQ(Serve("POST", "/any?text", "x", "text/plain", page).status, 405);
    EXPECT_EQ(Serve("DELETE", "/", "", "", page).status, 405);
    EXPECT_EQ(Serve("GET", "/api/v1/nothing", "", "", page).status, 403);
    EXPECT_EQ(Serve("GET", "/api/v1/lastError").body["data"], "the last failure") << ordered_json(page).dump();
  }
}

TEST_F(Rest, PostNeedsJsonContentType) {
  struct Case {
    std::string type;
    int status;
  } cases[] = {{"application/json", 200},
               {"Application/JSON; charset=utf-8", 200},
               {"text/plain", 400},
               {"application/x-www-form-urlencoded", 400},
               {"", 400}};
  for (const auto& c : cases) {
    Reply got = Serve("POST", "/api/v1/printString", R"({"print_text":"x"})", c.type);
    EXPECT_EQ(got.status, c.status) << c.type;
    if (c.status == 400) {
      EXPECT_EQ(got.body, Error400("Content-Type must be application/json")) << c.type;
    }
  }
  EXPECT_EQ(client_->calls, (std::vector<std::string>{"PrintText", "PrintText"}));
}

TEST_F(Rest, CashInOut) {
  EXPECT_EQ(Serve("POST", "/api/v1/cashInOut", R"({"cash":0})").body,
            Error400("ошибочное значение: 0"));
  EXPECT_EQ(Serve("POST", "/api/v1/cashInOut", R"({"cash":"5"})").body,
            Error400("ошибочное значение"));
  EXPECT_EQ(Serve("POST", "/api/v1/cashInOut", "").body, Error400("ошибочное значение"));
  EXPECT_TRUE(client_->calls.empty());
  EXPECT_EQ(Serve("POST", "/api/v1/cashInOut", R"({"cash":-50.5} and more)").status, 200);
  EXPECT_EQ(client_->cash, -50.5);
  client_->fail["CashInOutCom"] = "Недостаточно наличных";
  EXPECT_EQ(Serve("POST", "/api/v1/cashInOut", R"({"Cash":10})").body,
            Error400("Недостаточно наличных"));
  EXPECT_NE(Log().find("json: cannot unmarshal string into Go struct field Money.cash of type float64"),
            std::string::npos);
}

TEST_F(Rest, ReportsAndShifts) {
  for (std::string kind : {"x", "z", "x_full", "z_full"})
    EXPECT_EQ(Serve("GET", "/api/v1/shift/report/" + kind).status, 200) << kind;
  EXPECT_EQ(Serve("GET", "/api/v1/shift/report/y").body, Error400("Неизвестный тип отчета"));
  EXPECT_EQ(Serve("GET", "/api/v1/shift/open").status, 200);
  client_->fail["ShiftClose"] = "{DRV} смена закрыта";
  EXPECT_EQ(Serve("GET", "/api/v1/shift/close").body, Error400("{DRV} смена закрыта"));
  EXPECT_EQ(client_->calls, (std::vector<std::string>{"ShiftPrint", "ShiftPrint", "ShiftPrint",
                                                      "ShiftPrint", "ShiftOpen", "ShiftClose"}));
  EXPECT_NE(Log().find("{handler} Method: GET, URI: /api/v1/shift/report/y, Address: 127.0.0.1:5000"),
            std::string::npos);
}

TEST_F(Rest, RoutesAndFixedReplies) {
  EXPECT_EQ(Serve("GET", "/api/v1/vats").body["data"], "12,8,0,-1");
  EXPECT_EQ(Serve("GET", "/api/v1/units").body["data"].size(), 16u);
  EXPECT_EQ(Serve("GET", "/api/v1/units").body["data"][0].dump(),
            R"({"Code":"796","Type":"PIECE","Name":"шт"})");
  EXPECT_EQ(Serve("GET", "/api/v1/prnTypes").body["data"].dump(),
            R"([{"value":0,"text":"Esc/Pos"},{"value":1,"text":"Windows printer"}])");
  EXPECT_TRUE(Serve("GET", "/api/v1/printers").body["data"].is_array());
  EXPECT_EQ(Serve("GET", "/api/v1/version").body["data"], std::string(config::Version));
  EXPECT_EQ(Serve("GET", "/api/v1/ticket/cancel").body["message"], "Success");
  EXPECT_EQ(Serve("GET", "/api/v1/status").body["data"], ordered_json({{"id", 7}}));
  client_->fail["Status"] = "{DRV} no connection";
  EXPECT_EQ(Serve("GET", "/api/v1/status").body, Error400("{DRV} no connection"));
  EXPECT_EQ(Serve("GET", "/api/v1/settings/printer").status, 405);
  EXPECT_EQ(Serve("GET", "/api/v1/shift").status, 404);
  EXPECT_EQ(Serve("GET", "/api/v1/settings/").status, 200);
  EXPECT_EQ(Serve("GET", "/api/v1/opencashdrawer").status, 200);
  EXPECT_EQ(Serve("GET", "/api/v1/ticket/repeat").status, 200);
  EXPECT_EQ(Serve("GET", "/").status, 200);  // the web interface
  EXPECT_EQ(Serve("GET", "/doc/").status, 301);
}

// Each call waits for the register only until 60 s after its request came.
TEST_F(Rest, EveryClientCallHasTheDeadlineOfItsRequest) {
  const std::tuple<const char*, const char*, const char*> calls[] = {
      {"GET", "/api/v1/status", ""},
      {"GET", "/api/v1/shift/open", ""},
      {"GET", "/api/v1/shift/report/x", ""},
      {"GET", "/api/v1/shift/close", ""},
      {"POST", "/api/v1/ticket/open", R"({"ticket_type":"sale"})"},
      {"POST", "/api/v1/ticket/addItem", R"({"name":"x","price":1,"quantity":1})"},
      {"POST", "/api/v1/ticket/close", R"({"cash":1})"},
      {"GET", "/api/v1/ticket/cancel", ""},
      {"GET", "/api/v1/ticket/repeat", ""},
      {"POST", "/api/v1/cashInOut", R"({"cash":1})"},
      {"POST", "/api/v1/printString", R"({"print_text":"x"})"},
      {"POST", "/api/v1/barcode", R"({"type":"ean13","data":"4601234567890"})"},
      {"GET", "/api/v1/opencashdrawer", ""},
  };
  for (const auto& [method, path, body] : calls) {
    SCOPED_TRACE(path);
    client_->deadline = {};
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(Serve(method, path, body).status, 200);
    const auto after = std::chrono::steady_clock::now();
    EXPECT_GE(client_->deadline, before + tolvena::kFiscalCallDeadline);
    EXPECT_LE(client_->deadline, after + tolvena::kFiscalCallDeadline);
  }
  client_->fail["CancelDocument"] = "чек остаётся открытым";
  EXPECT_EQ(Serve("GET", "/api/v1/ticket/cancel").body, Error400("чек остаётся открытым"));
}

TEST_F(Rest, LastErrorGivesTheFailureOnce) {
  client_->fail["ShiftOpen"] = "{DRV} смена не открыта";
  Serve("GET", "/api/v1/shift/open");
  EXPECT_EQ(Serve("GET", "/api/v1/lastError").body["data"], "{DRV} смена не открыта");
  EXPECT_EQ(Serve("GET", "/api/v1/lastError").body["data"], "Success");
}

TEST_F(Rest, SettingsAreSavedAndReloaded) {
  std::string file = config::SavePath();
  EXPECT_EQ(Serve("POST", "/api/v1/settings", R"({"SerialNumber":"600400300200","Password":"p"})").body,
            Error400("empty data"));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(Serve("POST", "/api/v1/settings/",
                  R"({"serialnumber":"600400300200","Password":"p","PinCode":"1234"})").status, 200);
  config::Update([](config::Cfg& c) { c.Printer.Pdf.Path = "/opt/pdf"; });
  EXPECT_EQ(Serve("POST", "/api/v1/settings/printer",
                  R"({"Type":1,"Pdf":{"Path":"/tmp/evil"},"WinPrint":{"Format":"A5"}})").status, 200);
  EXPECT_EQ(Serve("GET", "/api/v1/settings/printer/on").status, 200);

  config::Load(env_);  // as after a restart
  config::Cfg cfg = config::Snapshot();
  EXPECT_EQ(cfg.Ecr.SerialNumber, "600400300200");
  EXPECT_EQ(cfg.Ecr.PinCode, "1234");
  EXPECT_TRUE(cfg.Printer.Enable);
  EXPECT_EQ(cfg.Printer.Type, 1);
  EXPECT_EQ(cfg.Printer.Pdf.Path, "/opt/pdf");
  EXPECT_EQ(cfg.Printer.WinPrint.Format, "A5");
  EXPECT_EQ(cfg.Printer.LineLength, 0);  // absent members become zero
  EXPECT_EQ(cfg.Printer.NetCon, "");
  EXPECT_FALSE(cfg.Printer.Drawer.AutoOpen);

  ordered_json shown = Serve("GET", "/api/v1/settings").body["data"];
  EXPECT_EQ(shown["Ecr"]["PinCode"], "1234");
  EXPECT_EQ(shown["Printer"]["WinPrint"]["Orientarion"], "");
  EXPECT_EQ(shown["Server"]["UploadLimit"], 8);
  EXPECT_EQ(Serve("GET", "/api/v1/settings/printer/off").status, 200);
  config::Load(env_);
  EXPECT_FALSE(config::Snapshot().Printer.Enable);
}

// The printer settings call bounds only the line length: a line length out of 0..255, or a
// number that is no 32-bit integer, is refused and changes nothing.
TEST_F(Rest, PrinterNumbersOutOfRangeAreRefused) {
  ASSERT_EQ(Serve("POST", "/api/v1/settings/printer", R"({"Enable":true,"LineLength":42})").status, 200);
  const std::string saved = ReadFile(config::SavePath());
  const std::pair<const char*, const char*> refused[] = {
      {R"({"Enable":true,"LineLength":-2147483648})", "LineLength: -2147483648 is out of range 0..255"},
      {R"({"LineLength":256})", "LineLength: 256 is out of range 0..255"},
      {R"({"Drawer":{"Time2":2147483648}})",
       "json: cannot unmarshal number 2147483648 into Go struct field Drawer.Drawer.Time2 of type int32"},
      {R"({"PrinterEscPos":{"CodePage":-2147483649}})",
       "json: cannot unmarshal number -2147483649 into Go struct field "
       "PrinterEscPos.PrinterEscPos.CodePage of type int32"},
  };
  for (const auto& [body, error] : refused) {
    EXPECT_EQ(Serve("POST", "/api/v1/settings/printer", body).body, Error400(error)) << body;
    EXPECT_EQ(config::Snapshot().Printer.LineLength, 42);
    EXPECT_EQ(ReadFile(config::SavePath()), saved);
  }
}

// The byte numbers take any 32-bit value (they reach the printer as their low bytes) and are
// saved as given.
TEST_F(Rest, PrinterByteNumbersAreSavedAsGiven) {
  using Read = std::function<int32_t(const uniprint::Printer&)>;
  const Read code_page = [](const uniprint::Printer& p) { return p.PrinterEscPos.CodePage; };
  const Read pin = [](const uniprint::Printer& p) { return p.Drawer.Number; };
  const Read on_time = [](const uniprint::Printer& p) { return p.Drawer.Time1; };
  const Read off_time = [](const uniprint::Printer& p) { return p.Drawer.Time2; };
  const std::tuple<const char*, Read, int32_t> cases[] = {
      {R"({"PrinterEscPos":{"CodePage":300}})", code_page, 300},
      {R"({"Drawer":{"Number":300}})", pin, 300},
      {R"({"Drawer":{"Time1":300}})", on_time, 300},
      {R"({"Drawer":{"Time2":300}})", off_time, 300},
      {R"({"PrinterEscPos":{"CodePage":2147483647}})", code_page, INT32_MAX},
      {R"({"Drawer":{"Time2":-2147483648}})", off_time, INT32_MIN},
  };
  for (const auto& [body, read, value] : cases) {
    EXPECT_EQ(Serve("POST", "/api/v1/settings/printer", body).status, 200) << body;
    EXPECT_EQ(read(config::Snapshot().Printer), value) << body;
    config::Load(env_);  // as after a restart
    EXPECT_EQ(read(config::Snapshot().Printer), value) << body;
  }
}

// `levels` arrays or objects, one inside the other.
std::string Nested(bool arrays, int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += arrays ? "[" : R"({"a":)";
  if (!arrays) s += "1";
  s.append(static_cast<size_t>(levels), arrays ? ']' : '}');
  return s;
}

// The reader recurses once per level: a body at its depth limit, buffered (and logged) or
// streamed, is answered on a thread with half the stack a request thread gets, whatever the
// process's stack limit.
TEST_F(Rest, TheDeepestBodiesFitInHalfARequestThreadsStack) {
  constexpr int kLimit = 10000;
  struct Case {
    const char* path;
    int depth;
    int status;
    std::string error;  // for 400; "" the depth text
  } cases[] = {
      {"/ticket/close", kLimit, 200, ""},
      {"/ticket/close", kLimit + 1, 400, ""},
      {"/settings", kLimit, 400, "empty data"},
      {"/settings", kLimit + 1, 400, ""},
  };
  for (const Case& c : cases) {
    for (bool arrays : {true, false}) {
      SCOPED_TRACE(std::string(c.path) + (arrays ? " arrays " : " objects ") + std::to_string(c.depth));
      const std::string path = std::string("/api/v1") + c.path;
      const std::string body = R"({"x":)" + Nested(arrays, c.depth - 1) + "}";
      // The thread holds the promise until it is done with it.
      auto answered = std::make_shared<std::promise<Reply>>();
      std::future<Reply> answer = answered->get_future();
      StartDetachedThread(kDecodingThreadStack / 2,
                          [this, answered, path, body] { answered->set_value(Serve("POST", path, body)); });
      Reply reply = answer.get();
      EXPECT_EQ(reply.status, c.status);
      if (c.status == 200) continue;
      const std::string error = reply.body.value("error", "");
      if (c.error.empty()) {
        EXPECT_TRUE(error.ends_with("exceeded max depth")) << error;
      } else {
        EXPECT_EQ(error, c.error);
      }
    }
  }
}

TEST_F(Rest, BodyLogMasksSecretsAtAnyDepth) {
  Serve("POST", "/api/v1/printString", "{\"print_text\":\"z\",\"pa\u017F\xC5\xBFword\":\"hunter5\"}");  // ſ folds to s
  Serve("POST", "/api/v1/printString",
        R"({"print_text":"x","PassWord":"hunter2","a":{"list":[{"PINCODE":"4321"}],"pin":"ok"}})");
  Serve("POST", "/api/v1/printString", R"({"print_text":"y","password":"hunter3"} tail)");
  std::string log = Log();
  EXPECT_EQ(log.find("hunter"), std::string::npos);
  EXPECT_EQ(log.find("4321"), std::string::npos);
  EXPECT_NE(log.find(R"({DRV} body data: {"print_text":"x","PassWord":"******","a":{"list":[{"PINCODE":"******"}],"pin":"ok"}})"),
            std::string::npos);
  EXPECT_NE(log.find("{DRV} body data: (44 bytes, not valid JSON)"), std::string::npos);
  EXPECT_NE(log.find("{DRV} body data: {\"print_text\":\"z\",\"pa\xC5\xBF\xC5\xBFword\":\"******\"}"), std::string::npos);
  EXPECT_EQ(client_->text, "x");
}

// A large body is decoded whole while its log line keeps only its first 63 KiB; a body over the
// limit is refused before any line is written.
TEST_F(Rest, LargeBodiesAreLoggedCut) {
  const std::string text(1000 * 1000, 't');
  const std::string body = R"({"print_text":")" + text + R"(","password":"hunter4"})";
  EXPECT_EQ(Serve("POST", "/api/v1/printString", body).status, 200);
  EXPECT_EQ(client_->text, text);
  EXPECT_EQ(Serve("POST", "/api/v1/printString", R"({"print_text":")" + std::string(2 << 20, 'u') + "\"}").body,
            Error400("http: request body too large"));
  std::string log = Log();
  const std::string line = "{DRV} body data: " + body.substr(0, kBodyLogLimit) + " (" + std::to_string(body.size()) + " bytes)\n";
  EXPECT_NE(log.find(line), std::string::npos) << log.substr(0, 200);
  EXPECT_EQ(log.find("hunter4"), std::string::npos);
  EXPECT_EQ(log.find("uuuu"), std::string::npos);
}

// The debug line of a large body holds its first 63 KiB and its length, and never a secret:
// not even the start of one that the cut would leave.
TEST(BodyForLog, CutsLargeBodiesAndMasksSecrets) {
  const std::string big(100 * 1024, 'a');
  const std::string cyrillic = "\xd0\x96";  // two bytes, so the cut could fall inside it
  struct Case {
    std::string body;
    std::string want;  // the whole line, or its start when cut
    bool cut = false;
  } cases[] = {
      {R"( {"a" : [1, true, null, "x\u0041"], "PassWord":"p1"} )", R"({"a":[1,true,null,"xA"],"PassWord":"******"})"},
      {R"({"pass\u0077ord":{"deep":["p2"]},"PinCode":4321,"pin":"ok"})",
       R"({"password":"******","PinCode":"******","pin":"ok"})"},
      {R"({"a":1} x)", "(9 bytes, not valid JSON)"},
      {"", "(0 bytes, not valid JSON)"},
      {R"({"print_text":")" + big + R"("})", R"({"print_text":")" + big.substr(0, kBodyLogLimit - 15), true},
      {R"({"password":")" + big + R"(","print_text":")" + big + R"("})",
       R"({"password":"******","print_text":")" + big.substr(0, kBodyLogLimit - 35), true},
      {"[\"" + std::string(kBodyLogLimit - 3, 'b') + cyrillic + "\"]", "[\"" + std::string(kBodyLogLimit - 3, 'b'), true},
  };
  for (const auto& c : cases) {
    const std::string want = c.cut ? c.want + " (" + std::to_string(c.body.size()) + " bytes)" : c.want;
    const std::string line = BodyForLog(c.body);
    EXPECT_TRUE(line == want) << line.substr(0, 60) << " ... " << line.substr(line.size() - std::min<size_t>(line.size(), 40));
  }
}

TEST(Init, FailedLoginIsOnlyLogged) {
  TempDir dir;
  logging::LogConfig log = logging::NewConfig();
  log.filename = dir / "verolin.log";
  log.console = false;
  logging::NewLoggerWithConfig(log);
  auto client = std::make_shared<FakeClient>();
  Handlers h;
  h.Init([&] { return std::pair<std::shared_ptr<Client>, Error>(client, Error::New("{DRV} login failed")); });
  router::ResponseRecorder w;
  router::Request r;
  h.ShiftOpen(w, r);
  EXPECT_EQ(w.response().status, 200);
  logging::Shutdown();
  EXPECT_NE(ReadFile(dir / "verolin.log").find("{DRV} login failed"), std::string::npos);
}

}  // namespace
}  // namespace verolin::handler
