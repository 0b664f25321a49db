/*
 * Runs the benchmark's timed workloads and collects durations in Samples. ServiceReceipts sends
 * one receipt's REST calls to the service and checks each reply for the 200 envelope.
 * DirectReceipts makes the login and registration calls itself through one session of the cloud
 * client. VersionRate drives GET version from many threads at once and turns the reply count into
 * a rate.
 */
#include "bench/workloads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <numeric>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/gofmt.h"
#include "service/tolvena/request_id.h"

namespace verolin::bench {

double Samples::Mean() const { return std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size()); }

double Samples::Percentile(double p) const {
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  // Nearest rank is ceil(p/100 * n), 1-based and clamped to 1..n: p 90 of 60 samples gives rank
  // 54, the 54th smallest, and p 0 gives the smallest. A sorted copy is used, so ms keeps the
  // order the samples were taken in.
  size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

double MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The time is pushed before the reply is checked, so failed calls are counted in the samples too.
// With a new connection per call, the time includes connecting.
Error ServiceReceipts::Call(const std::string& path, const std::string& body, Samples* into) {
  const std::string target = "/api/v1" + path;
  auto start = std::chrono::steady_clock::now();
  // A new client connects for this one request and closes when the reply is read.
  auto reply = keep_connection_ ? http_.Send("POST", target, body)
                                : testkit::HttpClient("127.0.0.1", port_).Send("POST", target, body);
  into->ms.push_back(MillisSince(start));
  if (!reply.ok()) return Error::New(path + ": " + reply.error().text());
  // With no callback and exceptions off, bad JSON parses to a discarded value; is_object() is then
  // false and the call fails. A missing "code" reads as 0 and also fails.
  auto envelope = nlohmann::json::parse(reply->body, nullptr, false);
  if (reply->status != 200 || !envelope.is_object() || envelope.value("code", 0) != 200) {
    return Error::New(Sprintf("%s: HTTP %d %s", path, reply->status, reply->body));
  }
  return {};
}

Error ServiceReceipts::Run() {
  static constexpr const char* kItems[] = {R"({"name":"Хлеб","price":150,"quantity":2,"tax":12})",
                                           R"({"name":"Молоко","price":99.5,"quantity":1,"tax":12})",
                                           R"({"name":"Сыр","price":420.25,"quantity":0.5,"tax":12})"};
  // Ties kCalls to the open, items, close sequence, so changing the item list fails to compile
  // until kCalls matches.
  static_assert(1 + std::size(kItems) + 1 == kCalls);
  // The first failing step ends the receipt, so later steps get no sample for that run.
  if (Error err = Call("/ticket/open", R"({"ticket_type":"sale"})", &open_ms)) return err;
  for (const char* item : kItems) {
    if (Error err = Call("/ticket/addItem", item, &item_ms)) return err;
  }
  return Call("/ticket/close", R"({"cash":1000})", &close_ms);
}

Result<std::unique_ptr<DirectReceipts>> DirectReceipts::New(tolvena::CloudSettings settings, int register_id,
                                                            std::string ticket_body, bool keep_connection) {
  std::unique_ptr<DirectReceipts> direct(new DirectReceipts);
  auto [client, err] = tolvena::Tolvena::NewTolvena(tolvena::ClientOptions{
      .settings = [settings] { return settings; }, .timeouts = {}, .keep_connection = keep_connection});
  if (err) return Error::New("direct login: " + err.text());
  direct->client_ = std::move(client);
  // For register_id 7 this is "/crs/7/tickets".
  direct->tickets_path_ = Sprintf("/crs/%d/tickets", register_id);
  direct->ticket_body_ = std::move(ticket_body);
  return direct;
}

Error DirectReceipts::Run() {
  tolvena::Tolvena::Session session = client_->Lock();
  // Two logins, one for open and one for close; each is timed only when it succeeds.
  for (int i = 0; i < 2; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (Error err = session.Connect()) return err;
    connect_ms.ms.push_back(MillisSince(start));
  }
  auto start = std::chrono::steady_clock::now();
  // The registration time is pushed before its result is checked, so a failed registration is
  // still timed.
  tolvena::CloudResponse r = session.Request("POST", tickets_path_, ticket_body_, tolvena::NewRequestId());
  ticket_ms.ms.push_back(MillisSince(start));
  if (r.error) return r.error;
  if (r.status != 200) return Error::New(Sprintf("registration: HTTP %d %s", r.status, r.body));
  return {};
}

Result<double> VersionRate(uint16_t port, int connections, std::chrono::milliseconds duration) {
  // The threads share only replies and failed as atomics and failure under failure_mu; failure is
  // read after every thread has joined.
  std::atomic<long> replies{0};
  std::atomic<bool> failed{false};
  std::string failure;
  std::mutex failure_mu;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + duration;
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&] {
      testkit::HttpClient http("127.0.0.1", port);
      // Each thread owns its client and so its own connection. A thread stops at the deadline or
      // once any thread has failed. Every failing thread overwrites failure, so the text reported
      // is the last one written.
      while (std::chrono::steady_clock::now() < end && !failed) {
        auto reply = http.Send("GET", "/api/v1/version");
        if (!reply.ok() || reply->status != 200) {
          std::lock_guard lock(failure_mu);
          failure = reply.ok() ? Sprintf("HTTP %d", reply->status) : reply.error().text();
          failed = true;
          return;
        }
        ++replies;
      }
    });
  }
  for (auto& t : threads) t.join();
  if (failed) return Error::New("GET version: " + failure);
  // Elapsed time is taken after the joins, so it includes requests still in flight at the
  // deadline. For example, 50000 replies in 5000 ms give 10000 per second.
  return static_cast<double>(replies) * 1000.0 / MillisSince(start);
}

}  // namespace verolin::bench
