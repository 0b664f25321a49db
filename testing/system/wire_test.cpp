// The real service on the wire against clients that push its limits: heads over the field
// bound, requests in forms easy to get wrong, heads that beat their deadline by a hair, kept
// connections that pause, another program flooding the till, and SIGTERM while replies and
// bodies are under way.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "testing/descriptors.h"
#include "testing/service_process/service_test.h"
#include "testing/system/system_support.h"

namespace verolin::system_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A plain socket to the service, so the test sees the bytes and the close as they travel.
class Raw {
 public:
  explicit Raw(uint16_t port) : fd_(ConnectLoopback(port)) {}
  ~Raw() {
    if (fd_ >= 0) ::close(fd_);
  }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool Send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // What arrives until the service closes or `limit` passes.
  std::string ReadToClose(std::chrono::milliseconds limit) {
    std::string out;
    const auto end = Clock::now() + limit;
    char buf[65536];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0ms || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return out;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        reset_ = n < 0;
        return out;
      }
      out.append(buf, static_cast<size_t>(n));
    }
  }
  // Whether the service has closed its end, without waiting.
  bool PeerClosed() {
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }
  bool closed() const { return closed_; }
  bool reset() const { return reset_; }

 private:
  int fd_;
  bool closed_ = false;
  bool reset_ = false;
};

// The status of the first reply in `raw`, 0 for none.
int StatusOf(const std::string& raw) { return raw.rfind("HTTP/1.", 0) == 0 ? std::atoi(raw.c_str() + 9) : 0; }

// The number of whole replies `raw` holds one after the other; -1 when anything is left over.
int WholeReplies(std::string raw) {
  int whole = 0;
  while (!raw.empty()) {
    size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return -1;
    size_t length = raw.find("\r\nContent-Length: ");
    size_t size = end + 4 + (length < end ? std::stoul(raw.substr(length + 18)) : 0);
    if (raw.size() < size) return -1;
    raw.erase(0, size);
    ++whole;
  }
  return whole;
}

size_t Threads(pid_t pid) { return testing::CountEntries("/proc/" + std::to_string(pid) + "/task"); }

class Wire : public testkit::ServiceTest {
 protected:
  testing::OpenFilesSoftLimit room_{RLIM_INFINITY};  // this process opens the floods
};

TEST_F(Wire, HeadsAndTargetsAreAnsweredAsTheRfcSays) {
  const std::string huge(70000, 'x');
  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* held;  // a text the reply holds
  } cases[] = {
      {"a value over 64 KiB", "GET /api/v1/version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + huge + "\r\n\r\n", 431,
       "Connection: close"},
      {"a name over 64 KiB", "GET /api/v1/version HTTP/1.1\r\nHost: 127.0.0.1\r\nX" + huge + ": 1\r\n\r\n", 431,
       "Connection: close"},
      {"a trailer over 64 KiB",
       "POST /api/v1/printString HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-Big: " +
           huge + "\r\n\r\n",
       400, "http: request trailer too large"},
      {"a foreign absolute target", "GET http://evil.example/api/v1/settings/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403,
       "requests for the host \\\"evil.example\\\" are refused"},
      {"a served absolute target", "GET http://127.0.0.1/api/v1/settings/ HTTP/1.1\r\nHost: evil.example\r\n\r\n", 200,
       "\"status\":true"},
  };
  for (const auto& c : cases) {
    Raw raw(port_);
    std::thread sender([&] { raw.Send(c.request); });
    const std::string reply = raw.ReadToClose(c.status == 200 || c.status == 403 ? 1s : 10s);
    sender.join();
    EXPECT_EQ(StatusOf(reply), c.status) << c.name << ": " << reply.substr(0, 300);
    EXPECT_NE(reply.find(c.held), std::string::npos) << c.name << ": " << reply.substr(0, 300);
    if (c.status == 431 || c.status == 400) {
      EXPECT_TRUE(raw.closed()) << c.name;
      EXPECT_FALSE(raw.reset()) << c.name;
    }
  }
  // HTTP/1.0 knows no 100 Continue: the body's sender waits for nothing.
  Raw old(port_);
  old.Send("POST /api/v1/printString HTTP/1.0\r\nContent-Type: application/json\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(old.ReadToClose(500ms), "");
  old.Send("{}");
  EXPECT_EQ(old.ReadToClose(10s).rfind("HTTP/1.0 ", 0), 0u);
}

// A head that arrives in a burst just before its deadline is cut at the deadline all the same,
// and so is a next head trickled after a reply, which holds no thread meanwhile; a kept
// connection that pauses longer than the head deadline is still served.
TEST_F(Wire, EveryHeadEndsAtItsDeadline) {
  const pid_t pid = service_->pid();
  const std::string version = "GET /api/v1/version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::string lines;
  while (lines.size() < 200000) lines += "X-A: b\r\n";

  Raw pausing(port_);
  pausing.Send(version);
  const std::string first = pausing.ReadToClose(300ms);
  EXPECT_EQ(StatusOf(first), 200);
  EXPECT_NE(first.find("\r\nKeep-Alive: timeout=120\r\n"), std::string::npos) << first;

  const auto start = Clock::now();
  std::vector<std::unique_ptr<Raw>> bursts;
  for (int i = 0; i < 20; ++i) {
    bursts.push_back(std::make_unique<Raw>(port_));
    bursts.back()->Send("GET /api/v1/version HTTP/1.1\r\n");
  }
  std::this_thread::sleep_until(start + 9500ms);
  for (auto& b : bursts) b->Send(lines);
  int open_after = 0;
  for (auto& b : bursts) {
    b->ReadToClose(std::max(1ms, std::chrono::duration_cast<std::chrono::milliseconds>(start + 16s - Clock::now())));
    if (!b->closed()) ++open_after;
  }
  EXPECT_EQ(open_after, 0) << "bursts still open 16 s after their first byte";
  const double bursts_closed = std::chrono::duration<double>(Clock::now() - start).count();

  pausing.Send(version);  // 16 s after its last reply
  EXPECT_EQ(StatusOf(pausing.ReadToClose(1s)), 200);

  std::vector<std::unique_ptr<Raw>> kept;
  for (int i = 0; i < 40; ++i) {
    kept.push_back(std::make_unique<Raw>(port_));
    kept.back()->Send(version);
    EXPECT_EQ(StatusOf(kept.back()->ReadToClose(300ms)), 200);
  }
  const size_t threads = Threads(pid);
  size_t most_threads = threads;
  const std::string next = "GET /api/v1/version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
  const auto trickle = Clock::now();
  size_t open = kept.size();
  for (size_t at = 0; open > 0 && Clock::now() - trickle < 20s; ++at) {
    open = 0;
    for (auto& k : kept) {
      if (k->PeerClosed()) continue;
      ++open;
      k->Send(at < next.size() ? next.substr(at, 1) : "a");
    }
    if (at % 100 == 0) most_threads = std::max(most_threads, Threads(pid));
    std::this_thread::sleep_for(500us);
  }
  EXPECT_EQ(open, 0u) << "trickled heads still open 20 s after their first byte";
  EXPECT_LE(most_threads, threads + 4);
  std::printf("wire: bursts closed by %.1f s; trickled next heads closed after %.1f s; service threads %zu, at "
              "most %zu while they trickled\n",
              bursts_closed, std::chrono::duration<double>(Clock::now() - trickle).count(), threads, most_threads);
}

// Another program on the till holds many connections: each new one the point of sale opens is
// answered at once, as the slot of one that has not sent a whole request is taken; bodies that
// trickle in free their slots once they fall under the minimum rate.
class Flooded : public Wire {
 protected:
  // Keeps `count` connections open from a thread of its own, opening a new one for each the
  // service closes when `reopen`; `opening` is sent on each new one, then `every` one byte of
  // `trickle`.
  struct Flood {
    Flood(uint16_t port, int count, std::string opening, std::string trickle, std::chrono::milliseconds every,
          bool reopen = true)
        : thread([=, this] {
            std::vector<int> fds;
            std::vector<size_t> at(count, 0);
            auto open_one = [&] {
              int fd = ConnectLoopback(port);
              if (fd >= 0) ::send(fd, opening.data(), opening.size(), MSG_NOSIGNAL);
              ++opened;
              return fd;
            };
            for (int i = 0; i < count; ++i) fds.push_back(open_one());
            auto next_tick = Clock::now() + every;
            while (running) {
              std::vector<pollfd> polled;
              for (int fd : fds) polled.push_back({fd, POLLIN, 0});
              ::poll(polled.data(), polled.size(), 20);
              for (size_t i = 0; i < fds.size(); ++i) {
                char buf[4096];
                if (fds[i] >= 0 && (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                if (fds[i] >= 0 && ::recv(fds[i], buf, sizeof buf, MSG_DONTWAIT) > 0) continue;
                if (fds[i] < 0) continue;
                ::close(fds[i]);
                ++closed;
                fds[i] = reopen ? open_one() : -1;
                at[i] = 0;
              }
              if (!trickle.empty() && Clock::now() >= next_tick) {
                next_tick += every;
                for (size_t i = 0; i < fds.size(); ++i) {
                  if (fds[i] >= 0) ::send(fds[i], &trickle[at[i]++ % trickle.size()], 1, MSG_NOSIGNAL);
                }
              }
            }
            for (int fd : fds) {
              if (fd >= 0) ::close(fd);
            }
          }) {}
    ~Flood() {
      running = false;
      thread.join();
    }
    std::atomic<bool> running{true};
    std::atomic<int> opened{0}, closed{0};
    std::thread thread;
  };

  // The point of sale asks `times` on new connections; how many got 200 within 2 s.
  int PosAnswered(int times) {
    int answered = 0;
    for (int i = 0; i < times; ++i) {
      Answer a = AskVersion(port_, 2s);
      if (a.status == 200 && a.took < 2s) ++answered;
      std::this_thread::sleep_for(200ms);
    }
    return answered;
  }
};

TEST_F(Flooded, ThePointOfSaleIsServedWhateverAnotherProgramHolds) {
  struct Case {
    const char* name;
    int count;
    std::string opening, trickle;
    std::chrono::milliseconds every;
  } cases[] = {
      {"700 idle sockets reopened when closed", 700, "", "", 1s},
      {"600 heads trickled a byte a second", 600, "GET /api/v1/version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ", "a", 1s},
  };
  for (const auto& c : cases) {
    Flood flood(port_, c.count, c.opening, c.trickle, c.every);
    for (auto end = Clock::now() + 10s; flood.opened < c.count && Clock::now() < end;) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(2s);
    const int answered = PosAnswered(20);
    EXPECT_GE(answered, 18) << c.name;
    std::printf("wire: %s: the point of sale answered 200 within 2 s %d times of 20 (%d opened, %d closed by the "
                "service)\n",
                c.name, answered, flood.opened.load(), flood.closed.load());
  }
}

TEST_F(Flooded, TrickledBodiesFreeTheirSlots) {
  const auto start = Clock::now();
  Flood bodies(port_, 520, "POST /api/v1/printString HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n",
               "a", 25s, false);
  Answer a;
  while (Clock::now() - start < 40s) {
    a = AskVersion(port_, 2s);
    if (a.status == 200 && bodies.closed >= 500) break;
    std::this_thread::sleep_for(500ms);
  }
  const auto freed = Clock::now() - start;
  EXPECT_EQ(a.status, 200);
  EXPECT_GE(bodies.closed, 500);
  EXPECT_LT(freed, 35s);
  std::printf("wire: 520 trickled bodies: %d closed by the service, a new client answered %d after %.1f s\n",
              bodies.closed.load(), a.status, std::chrono::duration<double>(freed).count());
}

// SIGTERM: running requests end, slow clients get a short grace, the reply being made is sent
// whole and the connection ends without a reset, and the service exits well within the 90 s a
// service manager waits.
class Stopping : public Wire {
 protected:
  // Stops the service; the seconds it took to exit cleanly.
  double StopSeconds() {
    const auto start = Clock::now();
    testkit::ExitStatus status = service_->Stop(30s);
    EXPECT_TRUE(status.clean()) << status.text();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
};

// A body still coming when the stop begins is answered 503 at once: nothing starts after the stop.
TEST_F(Stopping, ASlowBodyIsAnswered503AtTheStop) {
  Raw slow(port_);
  slow.Send("POST /api/v1/printString HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{");
  std::this_thread::sleep_for(500ms);
  const double took = StopSeconds();
  EXPECT_LT(took, 15);
  EXPECT_EQ(StatusOf(slow.ReadToClose(1s)), 503);
  std::printf("wire: SIGTERM with a body stalled: exit after %.1f s\n", took);
}

TEST_F(Stopping, AClientNotReadingHoldsTheExitForTheGraceOnly) {
  Raw stalled(port_);
  std::string pipelined;
  for (int i = 0; i < 8; ++i) pipelined += "GET /doc/swagger-ui-bundle.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  stalled.Send(pipelined);
  std::this_thread::sleep_for(500ms);
  const double took = StopSeconds();
  EXPECT_LT(took, 15);
  std::printf("wire: SIGTERM with a client not reading: exit after %.1f s\n", took);
}

TEST_F(Stopping, TheReplyBeingMadeIsSentWhole) {
  Raw reader(port_);
  std::string pipelined;
  for (int i = 0; i < 4; ++i) pipelined += "GET /doc/swagger-ui-bundle.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  reader.Send(pipelined + "GET /api/v1/version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  std::this_thread::sleep_for(200ms);  // the first reply under way, not read
  std::thread stopping([this] { StopSeconds(); });
  std::this_thread::sleep_for(200ms);
  const std::string got = reader.ReadToClose(20s);
  stopping.join();
  EXPECT_TRUE(reader.closed());
  EXPECT_FALSE(reader.reset()) << got.size() << " bytes, then a reset";
  EXPECT_GE(WholeReplies(got), 1) << "a reply cut after " << got.size() << " bytes";
}

}  // namespace
}  // namespace verolin::system_test
