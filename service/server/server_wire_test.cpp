// The server on the wire against clients that push its limits: heads at and over their bounds,
// slow bodies and slow readers, requests in forms that are easy to get wrong, and Stop while
// replies and bodies are under way.

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "service/server/server_test_support.h"
#include "testing/descriptors.h"

namespace verolin::server {
namespace {

using Clock = std::chrono::steady_clock;

const char kVersion[] = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\n\r\n";

class WireTest : public ServerTest {
 protected:
  void SetUp() override {
    more_routes_ = [this](router::Router& router) {
      router.Get("/host", [](router::ResponseWriter& w, router::Request& r) {
        router::ResponseSuccessWithData(w, "", r.headers.Get("Host"));
      }, waits_);
      router.Get("/big", [this](router::ResponseWriter& w, router::Request&) {
        w.Header().Set("Content-Type", "application/octet-stream");
        w.Write(big_);
      }, waits_);
      router.Get("/slow", [](router::ResponseWriter& w, router::Request&) {
        std::this_thread::sleep_for(1500ms);
        router::ResponseSuccess(w, "");
      });
    };
  }

  // The number of whole replies `raw` holds one after the other; -1 when anything is left over.
  static int WholeReplies(std::string raw) {
    int whole = 0;
    while (!raw.empty()) {
      size_t end = raw.find("\r\n\r\n");
      if (end == std::string::npos) return -1;
      Reply r = Split(raw.substr(0, end + 4));
      size_t size = end + 4 + std::stoul("0" + r.Header("Content-Length"));
      if (raw.size() < size) return -1;
      raw.erase(0, size);
      ++whole;
    }
    return whole;
  }

  // The statuses of the replies in `raw`, in order.
  static std::vector<std::string> Statuses(const std::string& raw) {
    std::vector<std::string> statuses;
    for (size_t at = raw.find("HTTP/1."); at != std::string::npos; at = raw.find("HTTP/1.", at + 1)) {
      if (at > 0 && raw[at - 1] != '\n') continue;
      statuses.push_back(raw.substr(at + 9, raw.find("\r\n", at) - at - 9));
    }
    return statuses;
  }

  std::string big_ = std::string(4 << 20, 'b');
};

using WireEitherPath = EitherPath<WireTest>;
INSTANTIATE_TEST_SUITE_P(, WireEitherPath, BothPaths(), PathName);

// A field beyond what the parser holds (64 KiB) is refused with an answer and the connection
// closed at once, whether the loop or a worker reads the head; a trailer like it fails the body.
TEST_F(WireTest, FieldsBeyondTheirLimitAreAnsweredAndClosed) {
  StartOn("127.0.0.1");
  const std::string huge(70000, 'x');
  struct Case {
    const char* name;
    std::string request;
    std::vector<std::string> statuses;
    const char* held;
  } cases[] = {
      {"value", "GET /api/v1/version HTTP/1.1\r\nHost: a\r\nX-Big: " + huge + "\r\n\r\n",
       {"431 Request Header Fields Too Large"}, "431 Request Header Fields Too Large"},
      {"name", "GET /api/v1/version HTTP/1.1\r\nHost: a\r\nX" + huge + ": 1\r\n\r\n",
       {"431 Request Header Fields Too Large"}, "Connection: close"},
      {"value after a kept request", std::string(kVersion) + "GET /api/v1/version HTTP/1.1\r\nHost: a\r\nX-Big: " + huge +
       "\r\n\r\n", {"200 OK", "431 Request Header Fields Too Large"}, "Connection: close"},
      {"trailer", "POST /api/v1/echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Big: " +
       huge + "\r\n\r\n", {"400 Bad Request"}, "http: request trailer too large"},
  };
  for (const auto& c : cases) {
    Client client(host_, port_);
    ASSERT_TRUE(client.connected());
    std::thread sender([&] { client.Send(c.request); });
    const std::string raw = client.ReadToClose(5s);
    sender.join();
    EXPECT_TRUE(client.closed()) << c.name;
    EXPECT_FALSE(client.reset()) << c.name;
    EXPECT_EQ(Statuses(raw), c.statuses) << c.name << raw.substr(0, 300);
    EXPECT_NE(raw.find(c.held), std::string::npos) << c.name << raw.substr(0, 300);
  }
  EXPECT_EQ(Exchange("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n").status_line,
            "HTTP/1.1 200 OK");
}

// 100 Continue only for a client that can know it; a target in absolute form names the host the
// router sees, whatever the Host field says.
TEST_P(WireEitherPath, ContinueAndAbsoluteTargetsFollowTheRfc) {
  StartOn("127.0.0.1");
  for (const char* version : {"HTTP/1.1", "HTTP/1.0"}) {
    Client c(host_, port_);
    c.Send(std::string("POST /api/v1/echo ") + version +
           "\r\nHost: a\r\nContent-Length: 3\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n");
    const std::string early = c.ReadToClose(300ms);
    EXPECT_EQ(early, std::string(version) == "HTTP/1.1" ? "HTTP/1.1 100 Continue\r\n\r\n" : "") << version;
    c.Send("abc");
    Reply r = Split(c.ReadToClose());
    EXPECT_EQ(r.body, "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":3}\n") << version;
  }
  struct Case {
    const char* target;
    const char* host;  // what the route sees, or null for a 400
  } cases[] = {
      {"http://evil.example/host", "evil.example"},
      {"http://127.0.0.1:8900/host?x=1", "127.0.0.1:8900"},
      {"HTTP://[::1]/host", "[::1]"},
      {"http:///host", nullptr},
      {"/host", "a"},
  };
  for (const auto& c : cases) {
    Reply r = Exchange(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    if (c.host == nullptr) {
      EXPECT_EQ(r.status_line, "HTTP/1.1 400 Bad Request") << c.target;
      continue;
    }
    EXPECT_EQ(r.body, std::string("{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":\"") + c.host + "\"}\n")
        << c.target;
  }
}

// Every kept reply says how long the connection stays for a next request; a closing one does not.
TEST_P(WireEitherPath, KeptRepliesAnnounceTheIdleBound) {
  StartOn("127.0.0.1");
  struct Case {
    const char* request;
    const char* keep_alive;
    const char* connection;
  } cases[] = {
      {"GET /api/v1/version HTTP/1.1\r\nHost: a\r\n\r\n", "timeout=120", ""},
      {"GET /api/v1/version HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "timeout=120", "keep-alive"},
      {"GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", "", "close"},
      {"GET /api/v1/version HTTP/1.0\r\n\r\n", "", ""},
  };
  for (const auto& c : cases) {
    Client client(host_, port_);
    client.Send(c.request);
    Reply r = Split(client.ReadReply());
    EXPECT_EQ(r.Header("Keep-Alive"), c.keep_alive) << c.request;
    EXPECT_EQ(r.Header("Connection"), c.connection) << c.request;
  }
}

// A head that arrives in a burst just before its deadline ends at the deadline all the same,
// read by the loop, and so does a next head trickled after a reply, which holds no worker.
TEST_F(WireTest, EveryHeadEndsAtItsDeadline) {
  Timeouts timeouts;
  timeouts.head = 1s;
  StartOn("127.0.0.1", timeouts);
  std::string lines;
  while (lines.size() < 200000) lines += "X-A: b\r\n";

  const auto start = Clock::now();
  std::vector<std::unique_ptr<Client>> bursts;
  for (int i = 0; i < 10; ++i) {
    bursts.push_back(std::make_unique<Client>(host_, port_));
    bursts.back()->Send("GET /api/v1/version HTTP/1.1\r\n");
  }
  std::this_thread::sleep_until(start + 900ms);
  for (auto& b : bursts) b->Send(lines);
  for (auto& b : bursts) {
    b->ReadToClose(std::max(1ms, std::chrono::duration_cast<std::chrono::milliseconds>(start + 6s - Clock::now())));
    EXPECT_TRUE(b->closed());
  }

  std::vector<std::unique_ptr<Client>> kept;
  for (int i = 0; i < 20; ++i) {
    kept.push_back(std::make_unique<Client>(host_, port_));
    kept.back()->Send(kVersion);
    ASSERT_EQ(Split(kept.back()->ReadReply()).status_line, "HTTP/1.1 200 OK");
  }
  const size_t threads = testing::CountEntries("/proc/self/task");
  size_t most_threads = threads;
  const std::string next = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\nX-Pad: ";
  const auto trickle = Clock::now();
  size_t open = kept.size();
  for (size_t at = 0; open > 0 && Clock::now() - trickle < 8s; ++at) {
    open = 0;
    for (auto& k : kept) {
      if (k->PeerClosed()) continue;
      ++open;
      k->Send(at < next.size() ? next.substr(at, 1) : "a");
    }
    most_threads = std::max(most_threads, testing::CountEntries("/proc/self/task"));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(open, 0u);
  EXPECT_LT(Clock::now() - trickle, 5s);
  EXPECT_LE(most_threads, threads + 3);
}

// A body must keep a minimum rate once it has run for a while: a slower one ends its request with
// 408 and the connection; one at the rate is read whole.
TEST_F(WireTest, ABodyBelowTheMinimumRateEndsWith408) {
  Timeouts timeouts;
  timeouts.body_rate_after = 1s;
  timeouts.body_min_rate = 500;
  StartOn("127.0.0.1", timeouts);
  struct Case {
    const char* name;
    size_t piece;
    std::chrono::milliseconds pause;
    const char* status;
  } cases[] = {
      {"ten bytes a second", 1, 100ms, "HTTP/1.1 408 Request Timeout"},
      {"two thousand bytes a second", 100, 50ms, "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    const size_t size = 5000;
    Client client(host_, port_);
    client.Send("POST /api/v1/echo HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
    const auto start = Clock::now();
    std::atomic<bool> sending{true};
    std::thread sender([&] {
      for (size_t sent = 0; sending && sent < size; sent += c.piece) {
        if (!client.Send(std::string(c.piece, 'a'))) break;
        std::this_thread::sleep_for(c.pause);
      }
    });
    Reply r = Split(client.ReadToClose(10s));
    sending = false;
    sender.join();
    EXPECT_EQ(r.status_line, c.status) << c.name;
    if (std::string(c.status).find("408") != std::string::npos) {
      EXPECT_EQ(r.Header("Connection"), "close");
      EXPECT_EQ(r.body, "408 Request Timeout");
      EXPECT_GE(Clock::now() - start, 900ms);
      EXPECT_TRUE(client.closed());
    } else {
      EXPECT_EQ(r.body, "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":5000}\n");
    }
  }
}

// Stop lets the reply being made reach the client whole, then ends the connection with the end of
// the stream, not a reset, though more requests wait unread behind it.
TEST_P(WireEitherPath, StopSendsTheReplyBeingMadeWhole) {
  StartOn("127.0.0.1");
  Client c(host_, port_);
  std::string pipelined;
  for (int i = 0; i < 4; ++i) pipelined += "GET /big HTTP/1.1\r\nHost: a\r\n\r\n";
  c.Send(pipelined + kVersion);
  std::this_thread::sleep_for(100ms);  // the first reply is under way, the client not reading
  std::thread stopping([this] { server_->Stop(); });
  std::this_thread::sleep_for(200ms);
  const std::string raw = c.ReadToClose(20s);
  stopping.join();
  EXPECT_TRUE(c.closed());
  EXPECT_FALSE(c.reset());
  EXPECT_GE(WholeReplies(raw), 1) << "a reply cut: " << raw.size() << " bytes";
}

// Stop waits for a running handler and sends its reply, and gives a reader that does not read
// only the stop grace; a body still coming is answered 503 at once, since nothing starts after
// the stop.
TEST_P(WireEitherPath, StopGivesSlowClientsTheGraceOnly) {
  Timeouts timeouts;
  timeouts.stop_grace = 500ms;
  StartOn("127.0.0.1", timeouts);
  struct Case {
    const char* name;
    std::string request;
    const char* status;  // of the reply the client gets
  } cases[] = {
      {"a body that stalls", "POST /api/v1/echo HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\nabc",
       "HTTP/1.1 503 Service Unavailable"},
      {"a reader that does not read", "GET /big HTTP/1.1\r\nHost: a\r\n\r\nGET /big HTTP/1.1\r\nHost: a\r\n\r\n",
       "HTTP/1.1 200 OK"},
      {"a handler slower than the grace", "GET /slow HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    if (!server_) StartOn("127.0.0.1", timeouts);
    Client client(host_, port_);
    client.Send(c.request);
    std::this_thread::sleep_for(300ms);  // the request is under way
    const auto start = Clock::now();
    server_->Stop();
    EXPECT_LT(Clock::now() - start, 4s) << c.name;
    EXPECT_EQ(Split(client.ReadToClose(5s)).status_line, c.status) << c.name;
    ASSERT_EQ(serving_.wait_for(5s), std::future_status::ready);
    serving_.get();
    server_.reset();
  }
}

}  // namespace
}  // namespace verolin::server
