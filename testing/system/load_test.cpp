// Many point-of-sale clients at once against the real service: receipts, cash, status and
// settings calls interleave on 32 keep-alive connections for a bounded time.
//
// The service holds one open receipt (a register has one at a time), so receipt sequences from
// different clients interleave by design: a client's items may land in another client's
// receipt, and its close may find the receipt already closed. What must hold regardless: every
// request gets a whole reply, every registered document at the cloud matches exactly one close
// that answered 200 (and the other way round), no document is registered twice, every
// registered receipt holds whole items as some client sent them, and memory stays flat.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 32;
constexpr auto kRunFor = 20s;
constexpr double kCashGiven = 100000;  // more than any receipt can total here

// The price every item of client `c` carries, so that a registered item names its sender.
double PriceOf(int client) { return 10 + client; }

struct Tally {
  std::mutex mu;
  int requests = 0;
  std::vector<std::string> faults;           // transport failures and malformed replies
  std::vector<std::string> fiscal_signs;     // of closes that answered 200
  int cash_registered = 0;                   // cash operations that answered 200
  std::set<std::string> texts;               // every message and error text the service sent
  std::vector<std::string> last_errors;      // what the last-error route gave
  std::map<std::string, int> refusals;       // 400 texts of receipt calls, by text
};

class Client {
 public:
  Client(uint16_t port, int index, Tally& tally)
      : http_("127.0.0.1", port, 90s), index_(index), rng_(static_cast<unsigned>(index)), tally_(tally) {}

  void Run(Clock::time_point until) {
    while (Clock::now() < until) {
      switch (rng_() % 12) {
        case 0: Send("GET", "/status"); break;
        case 1: Send("GET", "/settings"); break;
        case 2: Send("GET", "/settings/printer/on"); break;  // rewrites the file, the service reloads it
        case 3: Send("POST", "/settings", {{"SerialNumber", "600400300200"}, {"Password", "secret"},
                                            {"PinCode", "1234"}}); break;
        case 4: LastError(); break;
        case 5: Cash(); break;
        default: Receipt(); break;
      }
    }
  }

 private:
  // One request; the envelope, or null when the reply was missing or malformed.
  Json Send(const std::string& method, const std::string& path, const Json& body = nullptr) {
    auto reply = http_.Send(method, "/api/v1" + path, body.is_null() ? "" : body.dump());
    std::lock_guard lock(tally_.mu);
    ++tally_.requests;
    if (!reply.ok()) {
      tally_.faults.push_back(method + " " + path + ": " + reply.error().text());
      return nullptr;
    }
    if (std::string fault = EnvelopeFault(*reply); !fault.empty()) {
      tally_.faults.push_back(method + " " + path + ": " + fault);
      return nullptr;
    }
    Json envelope = Json::parse(reply->body);
    tally_.texts.insert(envelope["message"].get<std::string>());
    if (envelope.contains("error")) tally_.texts.insert(envelope["error"].get<std::string>());
    return envelope;
  }

  void Refused(const Json& envelope) {
    if (envelope.is_null() || envelope["code"] == 200) return;
    std::lock_guard lock(tally_.mu);
    ++tally_.refusals[envelope["error"].get<std::string>()];
  }

  void Receipt() {
    Json opened = Send("POST", "/ticket/open", {{"ticket_type", "sale"}});
    Refused(opened);
    int items = 1 + static_cast<int>(rng_() % 2);
    for (int k = 0; k < items; ++k) {
      std::string name = "c" + std::to_string(index_) + "-" + std::to_string(sequence_) + "-" + std::to_string(k);
      Refused(Send("POST", "/ticket/addItem", Item(name, PriceOf(index_), k + 1)));
    }
    ++sequence_;
    Json closed = Send("POST", "/ticket/close", {{"cash", kCashGiven}});
    Refused(closed);
    if (closed.is_null() || closed["code"] != 200) return;
    std::lock_guard lock(tally_.mu);
    tally_.fiscal_signs.push_back(closed["data"].value("fiscal_sign", ""));
  }

  void Cash() {
    Json done = Send("POST", "/cashInOut", {{"cash", rng_() % 2 ? 5 : -1}});
    if (done.is_null() || done["code"] != 200) return;
    std::lock_guard lock(tally_.mu);
    ++tally_.cash_registered;
  }

  void LastError() {
    Json last = Send("GET", "/lastError");
    if (last.is_null()) return;
    std::lock_guard lock(tally_.mu);
    tally_.last_errors.push_back(last["data"].is_string() ? last["data"].get<std::string>() : last.dump());
  }

  testkit::HttpClient http_;
  int index_;
  std::mt19937 rng_;
  Tally& tally_;
  int sequence_ = 0;
};

// The program bounds its allocator's arenas itself, so the resident size is a fair measure of
// the heap (with an arena per thread it crept up for a minute without any leak).
class Load : public testkit::ServiceTest {};

TEST_F(Load, ThirtyTwoClientsLoseNothingAndDoubleNothing) {
  // Start the register's shift and warm the service up before measuring its memory.
  ASSERT_EQ(Call("POST", "/ticket/open", {{"ticket_type", "sale"}})["code"], 200);
  ASSERT_EQ(Call("POST", "/ticket/addItem", Item("warm-up", 1))["code"], 200);
  ASSERT_EQ(Call("POST", "/ticket/close", {{"cash", 1}})["code"], 200);

  Tally tally;
  std::vector<long> rss;  // one sample a second
  const auto start = Clock::now();
  const auto until = start + kRunFor;
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] { Client(port_, c, tally).Run(until); });
  }
  std::thread sampler([&] {
    while (Clock::now() < until) {
      rss.push_back(ResidentKiB(service_->pid()));
      std::this_thread::sleep_for(1s);
    }
  });
  for (auto& t : threads) t.join();
  sampler.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  // No reply lost or torn.
  EXPECT_TRUE(tally.faults.empty()) << tally.faults.size() << " faults, first: " << tally.faults.front();

  // Documents at the cloud against the closes and cash operations that answered 200.
  std::vector<fake_cloud::Document> documents = Documents();
  ASSERT_FALSE(documents.empty());
  documents.erase(documents.begin());  // the warm-up receipt
  std::multiset<std::string> registered_signs;
  std::set<std::string> request_ids;
  std::set<std::string> item_names;
  int cash_documents = 0;
  const std::regex item_name(R"(c(\d+)-(\d+)-(\d+))");
  for (const auto& d : documents) {
    if (d.kind == "cash") {
      ++cash_documents;
      continue;
    }
    registered_signs.insert(d.reply.value("ticketNumber", ""));
    EXPECT_TRUE(request_ids.insert(d.request_id).second) << "registered twice: " << d.request_id;
    // The receipt is whole: every item as one client sent it, each item in one receipt only,
    // and the total is the sum of the items.
    long long total_cents = 0;
    for (const auto& item : d.body["items"]) {
      const auto& commodity = item["commodity"];
      std::string name = commodity["name"];
      std::smatch m;
      ASSERT_TRUE(std::regex_match(name, m, item_name)) << name;
      EXPECT_TRUE(item_names.insert(name).second) << name << " registered in two receipts";
      EXPECT_EQ(std::stoll(commodity["price"]["bills"].get<std::string>()), PriceOf(std::stoi(m[1])));
      EXPECT_EQ(commodity["quantity"], (std::stoi(m[3]) + 1) * 1000);
      total_cents += std::stoll(commodity["sum"]["bills"].get<std::string>()) * 100 +
                     commodity["sum"]["coins"].get<long long>();
    }
    const auto& total = d.body["amounts"]["total"];
    EXPECT_EQ(std::stoll(total["bills"].get<std::string>()) * 100 + total["coins"].get<long long>(), total_cents);
  }
  std::multiset<std::string> answered_signs(tally.fiscal_signs.begin(), tally.fiscal_signs.end());
  EXPECT_EQ(registered_signs, answered_signs) << "registered receipts and closes that answered 200 differ";
  EXPECT_EQ(cash_documents, tally.cash_registered);

  // The last-error route only ever gave a text the service had sent as a reply.
  for (const auto& text : tally.last_errors) EXPECT_TRUE(tally.texts.count(text)) << "torn or unknown: " << text;

  // Memory: the last samples stay within a small margin of those after the first third.
  ASSERT_GE(rss.size(), 9u);
  long settled = *std::max_element(rss.begin() + rss.size() / 3 - 1, rss.begin() + rss.size() / 3 + 1);
  long last = *std::max_element(rss.end() - 3, rss.end());
  EXPECT_LT(last - settled, 4 * 1024) << "VmRSS grew from " << settled << " KiB to " << last << " KiB";

  std::string refusals;
  for (const auto& [text, n] : tally.refusals) refusals += "  " + std::to_string(n) + " x " + text + "\n";
  std::printf("load: %d clients, %d requests in %.1f s (%.0f/s); %zu receipts and %d cash operations registered; "
              "%d cloud TLS connections; VmRSS %ld KiB after warm-up, %ld KiB at the end\nrefusals:\n%s",
              kClients, tally.requests, seconds, tally.requests / seconds, answered_signs.size(),
              tally.cash_registered, cloud_->Connections(), settled, last, refusals.c_str());
  EXPECT_GT(answered_signs.size(), 10u) << "too few receipts got through to prove anything";
}

}  // namespace
}  // namespace verolin::system_test
