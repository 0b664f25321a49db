// The real service against hostile callers: cross-site simple POSTs, pages of foreign names
// pointed at this computer, secrets that must stay out of every log and error text, settings that
// try to smuggle headers or the PDF folder, and texts that try to smuggle printer commands.

#include <strings.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "common/utf8.h"
#include "service/router/served_names.h"
#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "Pw-secret-7781";
constexpr const char* kPin = "pin-4242";

class Security : public testkit::ServiceTest {
 protected:
  testkit::LoopbackServiceConfig Config(const std::string& api_url) const override {
    testkit::LoopbackServiceConfig config = ServiceTest::Config(api_url);
    config.password = kPassword;
    config.pin = kPin;
    return config;
  }
  std::vector<std::string> ExtraEnvironment() const override {
    return {std::string("LD_PRELOAD=") + VEROLIN_SYSLOG_CAPTURE, "VEROLIN_SYSLOG_FILE=" + (dir_ / "syslog.txt")};
  }

  // Sends with any content type; the HTTP status.
  int Post(const std::string& path, const std::string& body, const std::string& type) {
    testkit::HttpClient http("127.0.0.1", port_);
    auto reply = http.Send("POST", "/api/v1" + path, body, type);
    EXPECT_TRUE(reply.ok()) << path;
    return reply.ok() ? reply->status : 0;
  }

  Json Ecr(const std::string& serial, const std::string& password, const std::string& pin) {
    return Call("POST", "/settings", {{"SerialNumber", serial}, {"Password", password}, {"PinCode", pin}});
  }
};

// A web page can make a browser send a "simple" POST to any address without asking first
// (text/plain, form types). None of them may reach a handler, and no preflight for another kind
// of POST may be granted.
TEST_F(Security, CrossSiteSimplePostsAreRefused) {
  const std::string config_before = testing::ReadFile(testkit::ServiceConfigPath(dir_.path()));
  const std::pair<const char*, const char*> routes[] = {
      {"/ticket/open", R"({"ticket_type":"sale"})"},
      {"/ticket/addItem", R"({"name":"x","price":1,"quantity":1})"},
      {"/ticket/close", R"({"cash":1})"},
      {"/cashInOut", R"({"cash":100})"},
      {"/settings", R"({"SerialNumber":"600400300200","Password":"evil","PinCode":"0000"})"},
      {"/settings/printer", R"({"Type":1,"Enable":false})"},
      {"/printString", R"({"print_text":"cross-site"})"},
      {"/barcode", R"({"data":"123"})"},
  };
  for (const char* type : {"text/plain", "text/plain; charset=utf-8", "application/x-www-form-urlencoded",
                           "multipart/form-data; boundary=x", ""}) {
    for (const auto& [path, body] : routes) {
      EXPECT_EQ(Post(path, body, type), 400) << path << " as " << type;
    }
  }
  // A JSON POST from a page needs a preflight first; without a 2xx answer the browser sends nothing.
  for (const auto& [path, body] : routes) {
    testkit::HttpClient http("127.0.0.1", port_);
    auto preflight = http.Send("OPTIONS", std::string("/api/v1") + path);
    ASSERT_TRUE(preflight.ok()) << path;
    EXPECT_FALSE(preflight->status >= 200 && preflight->status < 300) << path << ": " << preflight->status;
  }
  EXPECT_TRUE(Documents().empty());
  EXPECT_EQ(testing::ReadFile(testkit::ServiceConfigPath(dir_.path())), config_before);
  EXPECT_FALSE(sink_.WaitForJob(500ms).has_value()) << "something was printed";
  Json settings = Call("GET", "/settings")["data"];
  EXPECT_EQ(settings["Ecr"]["PinCode"], kPin);
  EXPECT_TRUE(settings["Printer"]["Enable"]);
}

// A page of another site can make the till's browser send GETs (an image, a script) and read
// the replies where CORS allows it: closing the shift, the drawer and the settings with the
// register's password are out of its reach.
TEST_F(Security, PagesOfOtherSitesCannotUseTheApi) {
  ASSERT_EQ(Call("GET", "/status")["code"], 200);
  const size_t cloud_requests = cloud_->Requests().size();
  const testkit::HttpClient::Fields pages[] = {
      {{"Sec-Fetch-Site", "cross-site"}},
      {{"Sec-Fetch-Site", "same-site"}, {"Origin", "http://127.0.0.1:1"}},
      {{"Origin", "http://evil.example"}}};
  for (const auto& fields : pages) {
    for (const char* path : {"/shift/close", "/opencashdrawer", "/settings", "/settings/printer/off"}) {
      testkit::HttpClient http("127.0.0.1", port_);
      auto reply = http.Send("GET", std::string("/api/v1") + path, "", "", fields);
      ASSERT_TRUE(reply.ok()) << path;
      EXPECT_EQ(reply->status, 403) << path;
      EXPECT_EQ(reply->body.find(kPassword), std::string::npos) << path;
    }
  }
  EXPECT_EQ(cloud_->Requests().size(), cloud_requests) << "a refused call reached the cloud";
  EXPECT_FALSE(sink_.WaitForJob(500ms).has_value()) << "the drawer was opened";
  EXPECT_TRUE(Call("GET", "/settings")["data"]["Printer"]["Enable"]);
}

// The value of the reply's header `name` (any letter case), or "".
std::string HeaderOf(const testkit::HttpReply& reply, const std::string& name) {
  for (const auto& [key, value] : reply.headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

// This computer's host name, as gethostname() gives it.
std::string HostName() {
  char name[256] = {};
  return gethostname(name, sizeof name - 1) == 0 ? name : "";
}

// A page on a foreign name that its owner pointed at 127.0.0.1 (DNS rebinding) sends its own
// name as Host. Only the names of this service are served: its addresses, localhost and this
// computer's own name, on every route; the others get 403 and touch nothing.
TEST_F(Security, OnlyTheServicesOwnNamesAreServed) {
  const std::string port = std::to_string(port_);
  const std::string host_name = HostName();
  ASSERT_FALSE(host_name.empty());
  struct Request {
    const char* method;
    const char* target;
    const char* body;
    int status;  // when served
  } requests[] = {
      {"GET", "/api/v1/settings", "", 200},
      {"POST", "/api/v1/ticket/open", R"({"ticket_type":"sale"})", 200},
      {"GET", "/", "", 200},
      {"GET", "/doc/", "", 301},
  };
  const std::pair<std::string, bool> hosts[] = {
      {"127.0.0.1:" + port, true}, {"[::1]:" + port, true},    {"localhost", true},
      {"LOCALHOST.", true},        {host_name, true},          {host_name + ":" + port, true},
      {"evil.example:" + port, false}, {"evil.example", false}, {"localhost.evil.example:" + port, false},
      {host_name + ".evil.example", false},
  };
  size_t refused = 0;
  for (const auto& [host, served] : hosts) {
    for (const auto& r : requests) {
      testkit::HttpClient http("127.0.0.1", port_);
      // As the interface's own fetch calls come.
      auto reply = http.Send(r.method, r.target, r.body, "application/json",
                             {{"Host", host}, {"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Mode", "cors"}});
      ASSERT_TRUE(reply.ok()) << host << " " << r.target;
      if (std::string(r.target) == "/api/v1/ticket/open" && served) {
        Call("GET", "/ticket/cancel");  // so that the next one can open again
      }
      if (served) {
        EXPECT_EQ(reply->status, r.status) << host << " " << r.method << " " << r.target << ": " << reply->body;
        continue;
      }
      ++refused;
      EXPECT_EQ(reply->status, 403) << host << " " << r.target;
      EXPECT_EQ(EnvelopeFault(*reply), "") << host << " " << r.target;
      Json body = Json::parse(reply->body, nullptr, false);
      EXPECT_EQ(body["message"], "Forbidden");
      // The page on the rebound name reads this: it names none of this computer's names.
      EXPECT_EQ(body.value("error", ""), "requests for the host \"" + host +
                                             "\" are refused; this service answers to its IP addresses, localhost "
                                             "and this computer's names")
          << reply->body;
      EXPECT_EQ(reply->body.find(kPassword), std::string::npos);
    }
  }
  // HTTP/1.0 needs no Host; such a request is served as it always was.
  const std::string old_client = testkit::LoopbackExchange(port_, "GET /api/v1/version HTTP/1.0\r\n\r\n", 10s);
  EXPECT_EQ(old_client.rfind("HTTP/1.0 200 ", 0), 0u) << old_client;
  const std::string foreign_old = testkit::LoopbackExchange(port_, "GET /api/v1/version HTTP/1.0\r\nHost: evil.example\r\n\r\n", 10s);
  EXPECT_EQ(foreign_old.rfind("HTTP/1.0 403 ", 0), 0u) << foreign_old;
  ++refused;

  EXPECT_TRUE(Documents().empty());
  EXPECT_FALSE(sink_.WaitForJob(500ms).has_value()) << "something was printed";
  ASSERT_TRUE(service_->Stop().clean());
  const std::string log = testing::ReadFile(dir_ / "ecrTolvenaDriver/verolin.log");
  size_t warned = 0;
  for (size_t at = 0; (at = log.find("\twarn\t", at)) != std::string::npos; ++at) {
    size_t end = log.find('\n', at);
    if (log.substr(at, end - at).find("{http-access} request for another host refused: ") != std::string::npos) ++warned;
  }
  EXPECT_EQ(warned, refused) << log.substr(log.size() - std::min<size_t>(log.size(), 2000));
  // The log may name them, so that whoever reads it learns which names are served.
  const std::string names_line = "request for another host refused: POST /api/v1/ticket/open for host evil.example:" +
                                 port + "; this computer's names are ";
  const size_t names_at = log.find(names_line);
  ASSERT_NE(names_at, std::string::npos) << log.substr(log.size() - std::min<size_t>(log.size(), 2000));
  std::string lower_name = host_name;
  std::transform(lower_name.begin(), lower_name.end(), lower_name.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(log.substr(names_at + names_line.size(), lower_name.size()), lower_name);
}

// This computer's first interface address that is not loopback, as a URL writes it ("" when it
// has none).
std::string InterfaceAddress() {
  for (const std::string& address : router::ThisComputerAddresses()) {
    if (address.starts_with("127.") || address == "::1") continue;
    return address.find(':') == std::string::npos ? address : "[" + address + "]";
  }
  return "";
}

bool IsOurAddress(const std::string& address) {
  std::vector<std::string> ours = router::ThisComputerAddresses();
  return std::find(ours.begin(), ours.end(), address) != ours.end();
}

// The interface is the service's own page at this computer's names and addresses: opened at
// localhost it calls 127.0.0.1, which the browser counts as another site. A page at any other IP
// address is anyone's, even at the service's port (the Host check serves every address, so it
// says nothing of the page). Pages of the service's names at another port are refused too.
TEST_F(Security, OnlyPagesOfThisComputerReachTheApi) {
  const std::string port = std::to_string(port_);
  const std::string other_port = std::to_string(port_ + 1);
  const std::string loopback = "127.0.0.1:" + port;
  struct Page {
    std::string host;  // the Host the page's call gives
    std::string origin;
    int status;
  };
  std::vector<Page> pages = {
      {loopback, "http://203.0.113.7:" + port, 403},
      {loopback, "http://[2001:db8::1]:" + port, 403},
      {loopback, "http://[::ffff:203.0.113.7]:" + port, 403},
      {"localhost:" + port, "http://127.0.0.1:" + port, 200},
      {"localhost:" + port, "http://127.5.5.5:" + port, 200},
      {loopback, "http://[::1]:" + port, 200},
      {loopback, "http://localhost:" + port, 200},
      {loopback, "http://" + HostName() + ":" + port, 200},
      // A page calling the address it came from, a forwarded port too.
      {"203.0.113.7:" + port, "http://203.0.113.7:" + port, 200},
      {"198.51.100.9:8080", "http://198.51.100.9:8080", 200},
      {"203.0.113.7:" + port, "http://203.0.113.7:" + other_port, 403},
      {"203.0.113.7:" + port, "http://203.0.113.8:" + port, 403},
      {loopback, "http://127.0.0.1:" + other_port, 403},
      {loopback, "http://localhost:" + other_port, 403},
      {loopback, "http://" + HostName() + ":" + other_port, 403},
      {loopback, "http://127.0.0.1", 403},
      {loopback, "https://127.0.0.1:" + port, 403},
      {loopback, "http://evil.example:" + port, 403},
      {loopback, "http://pos.example", 403},
  };
  if (!IsOurAddress("192.168.1.66")) pages.push_back({loopback, "http://192.168.1.66:" + port, 403});
  if (std::string address = InterfaceAddress(); !address.empty()) {
    pages.push_back({loopback, "http://" + address + ":" + port, 200});
    pages.push_back({loopback, "http://" + address + ":" + other_port, 403});
  }
  for (const auto& page : pages) {
    testkit::HttpClient http("127.0.0.1", port_);
    auto reply = http.Send("GET", "/api/v1/settings", "", "",
                           {{"Host", page.host}, {"Sec-Fetch-Site", "cross-site"}, {"Origin", page.origin}});
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->status, page.status) << page.origin << " calling " << page.host << ": " << reply->body;
    EXPECT_EQ(reply->body.find(kPassword) != std::string::npos, page.status == 200) << page.origin;
  }

  // Browsers apply no CORS to a WebSocket handshake: it is a GET with the page's Origin, and the
  // route runs unless the check refuses it.
  const size_t cloud_requests = cloud_->Requests().size();
  for (const char* origin : {"http://203.0.113.7:", "http://[2001:db8::1]:", "http://evil.example:"}) {
    for (const char* path : {"/api/v1/shift/report/x", "/api/v1/shift/close", "/api/v1/opencashdrawer"}) {
      testkit::HttpClient http("127.0.0.1", port_);
      auto reply = http.Send("GET", path, "", "",
                             {{"Host", loopback},
                              {"Origin", origin + port},
                              {"Connection", "Upgrade"},
                              {"Upgrade", "websocket"},
                              {"Sec-WebSocket-Version", "13"},
                              {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}});
      ASSERT_TRUE(reply.ok()) << path;
      EXPECT_EQ(reply->status, 403) << origin << " " << path << ": " << reply->body;
    }
  }
  EXPECT_EQ(cloud_->Requests().size(), cloud_requests) << "a refused handshake reached the cloud";
  EXPECT_FALSE(sink_.WaitForJob(500ms).has_value()) << "a refused handshake printed";
}

// Browsers send no fetch metadata to names they do not count as local, and a page may leave out
// its Referer: an image, a link or a no-cors fetch of any page reaches 0.0.0.0, the IPv4-mapped
// forms, this computer's name and its addresses with nothing but a browser's headers. None of
// them closes the shift, cancels the receipt, opens the drawer, changes a setting or touches the
// last message; programs and the service's own pages at those names still act.
TEST_F(Security, BrowsersWithoutTheServicesPageActOnNothing) {
  const std::string port = std::to_string(port_);
  std::vector<std::string> names = {"0.0.0.0", "[::ffff:127.0.0.1]", "[::ffff:7f00:1]", "[0:0:0:0:0:ffff:7f00:1]",
                                    HostName(), "127.0.0.1", "localhost"};
  if (std::string address = InterfaceAddress(); !address.empty()) names.push_back(address);
  const std::string browser = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/156.0 Safari/537.36";
  const testkit::HttpClient::Fields pages[] = {
      {{"User-Agent", browser}, {"Accept", "image/avif,image/webp,image/apng,image/*,*/*;q=0.8"}},  // an image
      {{"User-Agent", browser}, {"Accept", "image/webp,*/*"}, {"Referer", "http://evil.example/"}},
      {{"User-Agent", browser}, {"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"}},  // a link
      {{"User-Agent", browser}, {"Accept", "*/*"}, {"Referer", "http://evil.example:" + port + "/"}},  // no-cors fetch
      // Where the browser does send fetch metadata: the address bar or a redirect, and another
      // page's speculation rules.
      {{"User-Agent", browser}, {"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "navigate"}},
      {{"User-Agent", browser},
       {"Sec-Purpose", "prefetch;prerender"},
       {"Sec-Fetch-Site", "none"},
       {"Sec-Fetch-Mode", "navigate"},
       {"Referer", "http://evil.example/"}},
  };
  ASSERT_EQ(Call("POST", "/ticket/open", {{"ticket_type", "sale"}})["code"], 200);
  ASSERT_EQ(Call("POST", "/ticket/addItem", Item("Хлеб", 10))["code"], 200);
  ASSERT_EQ(Call("GET", "/shift/report/y")["code"], 400);  // the last message the add-ins would read
  const size_t cloud_requests = cloud_->Requests().size();
  for (const std::string& name : names) {
    const std::string host = name + ":" + port;
    for (const auto& page : pages) {
      testkit::HttpClient::Fields fields = page;
      fields.emplace_back("Host", host);
      for (const char* path : {"/api/v1/shift/close", "/api/v1/ticket/cancel", "/api/v1/opencashdrawer",
                               "/api/v1/settings/printer/off", "/api/v1/lastError", "/api/v1/shift/report/x"}) {
        testkit::HttpClient http("127.0.0.1", port_);
        auto reply = http.Send("GET", path, "", "", fields);
        ASSERT_TRUE(reply.ok()) << host << path;
        EXPECT_EQ(reply->status, 403) << host << " " << path << " " << fields.front().second << ": " << reply->body;
        EXPECT_EQ(EnvelopeFault(*reply), "") << host << path;
      }
      // What only reads still answers, and leaves the last message as it was.
      testkit::HttpClient http("127.0.0.1", port_);
      auto version = http.Send("GET", "/api/v1/version", "", "", fields);
      ASSERT_TRUE(version.ok());
      EXPECT_EQ(version->status, 200) << host;
      auto nothing = http.Send("GET", "/api/v1/nothing", "", "", fields);
      ASSERT_TRUE(nothing.ok());
      EXPECT_EQ(nothing->status, 404) << host;
    }
    // A form or a fetch of another site with a text body, outside the REST routes.
    testkit::HttpClient http("127.0.0.1", port_);
    auto form = http.Send("POST", "/any?text", "x", "text/plain",
                          {{"Host", host}, {"User-Agent", browser}, {"Origin", "http://evil.example"}});
    ASSERT_TRUE(form.ok());
    EXPECT_EQ(form->status, 405) << host;
  }
  EXPECT_EQ(cloud_->Requests().size(), cloud_requests) << "a refused call reached the cloud";
  EXPECT_TRUE(Documents().empty());
  EXPECT_FALSE(sink_.WaitForJob(500ms).has_value()) << "something was printed or the drawer opened";
  EXPECT_EQ(Call("GET", "/lastError")["data"], "Неизвестный тип отчета");
  EXPECT_TRUE(Call("GET", "/settings")["data"]["Printer"]["Enable"]);
  EXPECT_EQ(Call("GET", "/ticket/repeat")["error"], "открыт предыдущий документ");  // the receipt is still open

  // Programs act at every name, and so does the service's own page: its Referer names the very
  // host and port the request went to.
  const testkit::HttpClient::Fields acting[] = {
      {{"User-Agent", "curl/7.88.1"}, {"Accept", "*/*"}},
      {{"User-Agent", "1C+Enterprise/8.3"}},
      {{"User-Agent", "node"}, {"Accept", "*/*"}, {"Sec-Fetch-Mode", "cors"}},
      {{"User-Agent", browser}, {"Accept", "*/*"}, {"Referer", "http://{host}/#/shift"}},
  };
  for (const std::string& name : names) {
    const std::string host = name + ":" + port;
    for (const auto& caller : acting) {
      testkit::HttpClient::Fields fields = {{"Host", host}};
      for (auto [field, value] : caller) {
        if (size_t at = value.find("{host}"); at != std::string::npos) value.replace(at, 6, host);
        fields.emplace_back(field, value);
      }
      testkit::HttpClient http("127.0.0.1", port_);
      auto reply = http.Send("GET", "/api/v1/opencashdrawer", "", "", fields);
      ASSERT_TRUE(reply.ok());
      EXPECT_EQ(reply->status, 200) << host << " " << fields[1].second << ": " << reply->body;
      EXPECT_TRUE(sink_.WaitForJob(10s).has_value()) << host << " " << fields[1].second;
    }
  }
}

// The Security service with one change of its configuration.
template <void (*Change)(testkit::LoopbackServiceConfig&)>
class SecurityWith : public Security {
 protected:
  testkit::LoopbackServiceConfig Config(const std::string& api_url) const override {
    testkit::LoopbackServiceConfig config = Security::Config(api_url);
    Change(config);
    return config;
  }
};

void NameAnAllowedOrigin(testkit::LoopbackServiceConfig& config) {
  config.server_yaml = "    cors:\n        allowedorigin: http://pos.example:8080\n";
}

// A page of an origin named in Cors.AllowedOrigin, exactly as written there, gets through.
using AllowedOrigin = SecurityWith<NameAnAllowedOrigin>;

TEST_F(AllowedOrigin, OnlyTheNamedOriginGetsThrough) {
  const std::pair<std::string, int> origins[] = {
      {"http://pos.example:8080", 200}, {"http://pos.example", 403}, {"http://pos.example:8080/", 403},
      {"http://203.0.113.7:" + std::to_string(port_), 403}};
  for (const auto& [origin, status] : origins) {
    testkit::HttpClient http("127.0.0.1", port_);
    auto reply = http.Send("GET", "/api/v1/settings", "", "",
                           {{"Sec-Fetch-Site", "cross-site"}, {"Origin", origin}});
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->status, status) << origin;
    EXPECT_EQ(HeaderOf(*reply, "Access-Control-Allow-Origin"), "http://pos.example:8080");
  }
}

// No page may put the interface or the API document in a frame.
TEST_F(Security, TheInterfaceAndTheDocumentCannotBeFramed) {
  for (const char* target : {"/", "/index.html", "/doc/", "/doc/index.html", "/doc/doc.json", "/nothing"}) {
    auto reply = http_->Send("GET", target);
    ASSERT_TRUE(reply.ok()) << target;
    EXPECT_EQ(HeaderOf(*reply, "X-Frame-Options"), "DENY") << target << " " << reply->status;
    EXPECT_EQ(HeaderOf(*reply, "Content-Security-Policy"), "frame-ancestors 'none'") << target;
  }
}

// A whole working day with debug logging, refusals by the cloud included: no password, PIN,
// token or API key in the log files, the program's output, the event log or any error text.
TEST_F(Security, SecretsStayOutOfLogsErrorsAndTheEventLog) {
  const std::string wrong_pin = "pin-9999";
  const std::string wrong_password = "Pw-wrong-5150";
  std::vector<std::string> errors;
  auto call = [&](const std::string& method, const std::string& path, const Json& body = nullptr) {
    Json reply = Call(method, path, body);
    if (reply.contains("error")) errors.push_back(reply["error"]);
    return reply;
  };
  call("GET", "/status");
  call("POST", "/ticket/open", {{"ticket_type", "sale"}});
  call("POST", "/ticket/addItem", Item("Хлеб", 150, 2));
  EXPECT_EQ(call("POST", "/ticket/close", {{"card", 300}})["code"], 200);
  call("GET", "/shift/report/x");
  call("POST", "/cashInOut", {{"cash", 100}});
  call("POST", "/printString", {{"print_text", "hello"}, {"password", kPassword}});

  ASSERT_EQ(Ecr("600400300200", kPassword, wrong_pin)["code"], 200);
  EXPECT_EQ(call("GET", "/status")["code"], 400);
  EXPECT_EQ(call("POST", "/cashInOut", {{"cash", 5}})["code"], 400);
  ASSERT_EQ(Ecr("600400300200", wrong_password, kPin)["code"], 200);
  EXPECT_EQ(call("GET", "/status")["code"], 400);
  EXPECT_EQ(call("POST", "/ticket/open", {{"ticket_type", "sale"}})["code"], 400);
  ASSERT_EQ(Ecr("600400300200", kPassword, kPin)["code"], 200);
  EXPECT_EQ(call("GET", "/shift/close")["code"], 200);
  call("GET", "/lastError");
  ASSERT_GE(errors.size(), 4u);

  std::vector<std::string> secrets = {kPassword, kPin, wrong_pin, wrong_password, cloud_->api_key()};
  for (const auto& r : cloud_->Requests()) {
    std::string auth = r.Header("Authorization");
    if (auth.rfind("Bearer ", 0) == 0 && auth.size() > 7) secrets.push_back(auth.substr(7));
  }
  ASSERT_GT(secrets.size(), 5u) << "no token was seen";

  ASSERT_TRUE(service_->Stop().clean());
  std::string log;
  std::vector<std::pair<std::string, std::string>> seen;  // every file but the configuration and the CA
  for (auto& [path, content] : FilesBelow(dir_.path())) {
    if (path.ends_with("conf/production.yaml") || path == "ca.pem") continue;
    if (path.ends_with(".log")) log += content;
    seen.emplace_back(path, content);
  }
  for (size_t i = 0; i < errors.size(); ++i) seen.emplace_back("error text " + std::to_string(i), errors[i]);
  ASSERT_NE(log.find("{DRV} <= data"), std::string::npos) << "debug lines are missing from the log";
  std::string syslog = testing::ReadFile(dir_ / "syslog.txt");
  EXPECT_NE(syslog.find("App runing on"), std::string::npos) << "the event log was not captured";
  for (const auto& secret : secrets) {
    for (const auto& [where, content] : seen) {
      size_t at = content.find(secret);
      EXPECT_EQ(at, std::string::npos) << secret << " in " << where << ": "
                                       << content.substr(at == std::string::npos ? 0 : at - std::min<size_t>(at, 80), 160);
    }
  }
}

// Settings come from anyone who can reach the port. A line break in a value that becomes a
// header must never reach the cloud as a header of its own, and the PDF folder (which holds the
// viewer program the service starts) is not settable at all.
TEST_F(Security, SettingsCannotInjectHeadersOrMoveThePdfFolder) {
  const std::string injected = "X-Injected: 1";
  for (const std::string& pin : {std::string(kPin) + "\r\n" + injected, std::string(kPin) + "\n" + injected,
                                 std::string(kPin) + std::string("\0", 1) + injected}) {
    SCOPED_TRACE(Json(pin).dump());
    ASSERT_EQ(Ecr("600400300200", kPassword, pin)["code"], 200);
    Json status = Call("GET", "/status");
    EXPECT_EQ(status["code"], 400) << status.dump();
    EXPECT_NE(status.value("error", "").find("line break or NUL"), std::string::npos) << status.dump();
    EXPECT_EQ(Call("POST", "/cashInOut", {{"cash", 5}})["code"], 400);
  }
  // The serial number and the password travel in the body and the path, escaped.
  ASSERT_EQ(Ecr("6004003\r\n" + injected, kPassword + std::string("\r\n") + injected, kPin)["code"], 200);
  EXPECT_EQ(Call("GET", "/status")["code"], 400);
  for (const auto& r : cloud_->Requests()) {
    EXPECT_TRUE(r.HeaderValues("X-Injected").empty()) << r.method << " " << r.target;
    EXPECT_EQ(r.target.find_first_of("\r\n"), std::string::npos) << r.target;
    for (const auto& [name, value] : r.headers) {
      EXPECT_EQ(value.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << name;
    }
  }
  EXPECT_TRUE(Documents().empty());
  ASSERT_EQ(Ecr("600400300200", kPassword, kPin)["code"], 200);
  EXPECT_EQ(Call("GET", "/status")["code"], 200);

  const std::string pdf_before = Call("GET", "/settings")["data"]["Printer"]["Pdf"]["Path"];
  const std::string evil = dir_ / "evil";
  ASSERT_EQ(Call("POST", "/settings/printer", {{"Type", 1}, {"Enable", true}, {"Pdf", {{"Path", evil}}}})["code"], 200);
  EXPECT_EQ(Call("GET", "/settings")["data"]["Printer"]["Pdf"]["Path"], pdf_before);
  EXPECT_EQ(testing::ReadFile(testkit::ServiceConfigPath(dir_.path())).find(evil), std::string::npos);
}

// Texts from the caller (a printed line, an item name) carry printer commands: a drawer kick,
// a cut, NUL. The printer gets the text without any control byte.
TEST_F(Security, ControlBytesInTextsNeverReachThePrinter) {
  static constexpr char kCommands[] = "\x1bp\x00\x19\x1dV\x01\x10\x14\x01\x00\x05\r\x7f\x1b@";
  const std::string smuggled = "ZQX" + std::string(kCommands, sizeof kCommands - 1) + "QZX";
  auto clean_between_markers = [](const std::string& job) {
    size_t from = job.find("ZQX");
    size_t to = job.find("QZX", from);
    if (from == std::string::npos || to == std::string::npos) return std::string("markers not printed");
    for (size_t i = from; i < to; ++i) {
      unsigned char c = static_cast<unsigned char>(job[i]);
      if (c < 0x20 || c == 0x7f) return "control byte " + std::to_string(c) + " at " + std::to_string(i - from);
    }
    return std::string();
  };
  ASSERT_EQ(Call("POST", "/printString", {{"print_text", smuggled}})["code"], 200);
  auto job = sink_.WaitForJob(10s);
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(clean_between_markers(*job), "") << "printString";

  ASSERT_EQ(Call("POST", "/ticket/open", {{"ticket_type", "sale"}})["code"], 200);
  ASSERT_EQ(Call("POST", "/ticket/addItem", Item(smuggled, 10))["code"], 200);
  Json closed = Call("POST", "/ticket/close", {{"cash", 10}});
  ASSERT_EQ(closed["code"], 200) << closed.dump();
  job = sink_.WaitForJob(10s);
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(clean_between_markers(*job), "") << "receipt item";
}

// What a URL holds comes back percent-decoded: a line break in it must neither become a header
// line of the reply nor start a line of the log of its own.
TEST_F(Security, UrlsCannotAddHeaderOrLogLines) {
  auto doc = http_->Send("GET", "/doc/%0d%0aSet-Cookie:%20injected=1/");
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  EXPECT_EQ(doc->status, 301);
  for (const auto& [name, value] : doc->headers) {
    EXPECT_NE(name, "Set-Cookie") << value;
    if (name == "Location") {
      EXPECT_EQ(value, "/doc/%0D%0ASet-Cookie%3A%20injected%3D1/index.html");
    }
  }

  // A line that looks like one of the log's own: time, level, caller, text.
  const std::string fake = "2026/01/01 00:00:00.000 +0000\terror\tfake.cpp:1\tFORGED";
  const std::string in_url = "%0d%0a2026/01/01%2000:00:00.000%20+0000%09error%09fake.cpp:1%09FORGED";
  const std::pair<std::string, testkit::HttpClient::Fields> requests[] = {
      {"/api/v1/nothing" + in_url, {}},                                 // JSON 404: access and not-found lines
      {"/" + in_url, {}},                                               // the interface's 404
      {"/api/v1/version" + in_url, {{"Sec-Fetch-Site", "cross-site"}}},  // the cross-site refusal
      {"/api/v1/version", {{"X-Forwarded-For", "10.0.0.1\x0b" + fake}}},  // the address in the access line
  };
  for (const auto& [target, fields] : requests) {
    testkit::HttpClient http("127.0.0.1", port_);
    auto reply = http.Send("GET", target, "", "", fields);
    ASSERT_TRUE(reply.ok()) << target << ": " << reply.error().text();
  }
  ASSERT_EQ(Call("POST", "/printString", {{"print_text", "hello\n" + fake}})["code"], 200);
  ASSERT_EQ(Call("POST", "/ticket/open", {{"ticket_type", "sale"}})["code"], 200);
  ASSERT_EQ(Call("POST", "/ticket/addItem", Item("Хлеб\r\n" + fake, 10))["code"], 200);

  ASSERT_TRUE(service_->Stop().clean());
  const std::string log = testing::ReadFile(dir_ / "ecrTolvenaDriver/verolin.log");
  ASSERT_NE(log.find("FORGED"), std::string::npos) << "the requests were not logged";
  size_t escaped = 0;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    std::string line = log.substr(at, end - at);
    EXPECT_NE(line.rfind("2026/01/01", 0), 0u) << "forged line: " << line;
    EXPECT_NE(line.rfind("FORGED", 0), 0u) << "forged line: " << line;
    if (line.find("\\terror\\tfake.cpp:1\\tFORGED") != std::string::npos) ++escaped;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  EXPECT_GE(escaped, 6u) << log;
}

// Texts built from what a request holds are cut where they are built, to the first 64 characters
// and "…": the not-found and not-allowed texts (method and target), the refused Host, a printer
// address from the settings call in the printer's error. The reply and the last message stay small.
TEST_F(Security, TextsOfARequestAreCut) {
  const std::string query(200 << 10, 'q');
  const std::string long_host = std::string(5000, 'h') + ".example";
  const std::string method(100, 'M');
  auto cut = [](const std::string& text) { return text.substr(0, 64) + "…"; };
  const struct {
    std::string method, target, body, type;
    testkit::HttpClient::Fields fields;
    int status;
    std::string error;
    bool last_message;  // whether the reply is also the last message
  } cases[] = {
      {"GET", "/api/v1/nothing?" + query, "", "", {}, 404,
       "not found method GET at URI " + cut("/api/v1/nothing?" + query), true},
      {"POST", "/api/v1/version?" + query, "{}", "application/json", {}, 405,
       "not allowed method POST at URI " + cut("/api/v1/version?" + query), true},
      {"POST", "/any?" + query, "x", "text/plain", {}, 405, "not allowed method POST at URI " + cut("/any?" + query),
       true},
      {method, "/api/v1/version", "", "", {}, 405, "not allowed method " + cut(method) + " at URI /api/v1/version",
       true},
      {"GET", "/api/v1/version", "", "", {{"Host", long_host}}, 403,
       "requests for the host \"" + cut(long_host) +
           "\" are refused; this service answers to its IP addresses, localhost and this computer's names",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method.substr(0, 8) + " " + c.target.substr(0, 40));
    testkit::HttpClient http("127.0.0.1", port_);
    auto reply = http.Send(c.method, c.target, c.body, c.type, c.fields);
    ASSERT_TRUE(reply.ok()) << reply.error().text();
    EXPECT_EQ(reply->status, c.status);
    EXPECT_LT(reply->body.size(), 1024u);
    EXPECT_EQ(Json::parse(reply->body, nullptr, false).value("error", ""), c.error);
    if (c.last_message) {
      EXPECT_EQ(Call("GET", "/lastError")["data"], c.error);
    }
  }

  // A printer address as long as the settings call takes, in the print's error.
  Json printer = Call("GET", "/settings")["data"]["Printer"];
  Json odd = printer;
  const std::string address(1 << 20, 'a');
  odd["NetCon"] = address;
  odd["LocalConnect"] = false;
  ASSERT_EQ(Call("POST", "/settings/printer", odd)["code"], 200);
  Json printed = Call("POST", "/printString", {{"print_text", "x"}});
  EXPECT_EQ(printed["error"], "dial tcp " + cut(address) + ": address is not host:port");
  ASSERT_EQ(Call("POST", "/settings/printer", printer)["code"], 200);
}

// Every line of the log is valid UTF-8 whatever bytes a request held: in its path, its query, a
// forwarded address, its Host, its Origin, a body's text or a barcode type. A byte of no valid
// sequence is written as its escape, as control bytes are.
TEST_F(Security, LogLinesAreValidUtf8) {
  const std::pair<std::string, testkit::HttpClient::Fields> gets[] = {
      {"/api/v1/%ff%fe", {}},                                        // the access and not-found lines
      {"/%c0%af", {}},                                               // the interface's 404
      {"/api/v1/version", {{"X-Forwarded-For", "10.0.0.1\xff"}}},    // the address in the access line
      {"/api/v1/version", {{"Host", "\xfe.example"}}},               // the Host refusal
      {"/api/v1/version", {{"Origin", "http://\xff.example"}}},      // the cross-site refusal
      {"/api/v1/shift/report/%ed%a0%80", {}},                        // the handler's request line
  };
  for (const auto& [target, fields] : gets) {
    testkit::HttpClient http("127.0.0.1", port_);
    auto reply = http.Send("GET", target, "", "", fields);
    ASSERT_TRUE(reply.ok()) << target << ": " << reply.error().text();
  }
  for (const std::string& body : {std::string("{\"print_text\":\"bad \xff text\"}"),
                                  std::string("{\"type\":\"\xfe\xff\",\"data\":\"1\"}")}) {
    testkit::HttpClient http("127.0.0.1", port_);
    auto reply = http.Send("POST", body.find("type") != std::string::npos ? "/api/v1/barcode" : "/api/v1/printString",
                           body, "application/json");
    ASSERT_TRUE(reply.ok()) << reply.error().text();
  }
  ASSERT_TRUE(service_->Stop().clean());
  const std::string log = testing::ReadFile(dir_ / "ecrTolvenaDriver/verolin.log");
  EXPECT_NE(log.find("/api/v1/\\xff\\xfe"), std::string::npos) << log.substr(log.size() - std::min<size_t>(log.size(), 3000));
  EXPECT_NE(log.find("from 10.0.0.1\\xff"), std::string::npos);
  size_t number = 0;
  for (size_t at = 0; at < log.size(); ++number) {
    size_t end = log.find('\n', at);
    std::string line = log.substr(at, end - at);
    EXPECT_TRUE(IsValidUtf8(line)) << "line " << number << ": " << line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

void LeaveOutTheAddress(testkit::LoopbackServiceConfig& config) { config.ip = ""; }

// Without an address in the configuration file the service serves this computer only; naming
// one (0.0.0.0 for every interface) is how it is opened to the network.
using DefaultAddress = SecurityWith<LeaveOutTheAddress>;

TEST_F(DefaultAddress, OnlyThisComputerIsServed) {
  // 127.0.0.2 is this computer too, but another address than 127.0.0.1: a listener on every
  // interface answers there, one on 127.0.0.1 does not.
  EXPECT_EQ(Call("GET", "/version")["code"], 200);
  testkit::HttpClient other("127.0.0.2", port_, 2s);
  auto reply = other.Send("GET", "/api/v1/version");
  EXPECT_FALSE(reply.ok()) << "answered on 127.0.0.2: " << reply->status;
  if (!reply.ok()) {
    EXPECT_NE(reply.error().message().find("connect"), std::string::npos) << reply.error().text();
  }
  ASSERT_TRUE(service_->Stop().clean());
  const std::string log = testing::ReadFile(dir_ / "ecrTolvenaDriver/verolin.log");
  EXPECT_NE(log.find(", listening on 127.0.0.1:" + std::to_string(port_) + "\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace verolin::system_test
