/*
 * Drives every flood connection and probe from one background thread through a single epoll set,
 * with an eventfd registered under a null pointer as its wake-up. Constructing Loop starts that
 * thread, which opens each group's connections and then repeats: wait at most kTurn, pass socket
 * events to Handle, then run Turn for timed work (trickled bytes, slow reads, reopenings, starting
 * and expiring probes). Flood connections point at their group; probes have none and instead index
 * an answer in the current Batch. Probe publishes a Batch under mu and blocks until the loop has
 * recorded every answer. The counters are atomics read from other threads, while conns and
 * reopenings are touched only by the loop thread.
 */
#include "testing/slow_clients/slow_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace verolin::testkit {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Gap between single body bytes of a trickling connection, so its 2,000-byte body would take over
// an hour to send.
constexpr auto kTrickleGap = 2s;
// Gap between single-byte reads of a slow reader.
constexpr auto kReadGap = 200ms;
// Before a connection that failed or was let go is opened anew: a client's retry, which keeps
// the server busy without turning the flood into a loop of connects.
constexpr auto kReopenGap = 100ms;
constexpr auto kTurn = 10ms;       // the loop looks at the clock at least this often
// A slow reader's receive buffer, small so that its replies soon fill it.
constexpr int kSlowReaderBuffer = 1024;
// The body length the trickle head announces; Turn stops adding bytes once this many were queued.
constexpr int kTrickledBody = 2000;
constexpr size_t kStatusLineBytes = 4096;

// Probes pass close=true so the server may end the connection after its reply; flood requests
// leave the header out so they stay pipelined on one connection.
std::string Get(const std::string& target, bool close) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n";
}

// What a connection of `group` sends once connected.
std::string Opening(const SlowGroup& group) {
  switch (group.kind) {
    case SlowKind::kIdle:
      return "";
    case SlowKind::kHalfHead:
      return "GET /api/v1/version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Half: ";
    case SlowKind::kTrickle:
      // The head alone: Turn sends the body later, one space at a time.
      return "POST /api/v1/ticket/addItem HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
             "Content-Length: " + std::to_string(kTrickledBody) + "\r\n\r\n";
    case SlowKind::kNonReader:
    case SlowKind::kSlowReader:
      // Three pipelined requests at once, so replies pile up at a client that reads little or
      // nothing.
      return Get(group.target, false) + Get(group.target, false) + Get(group.target, false);
  }
  return "";
}

// Whether a connection of this kind reads what comes (a reply, the server's close) at once.
bool ReadsAtOnce(SlowKind kind) {
  // The other two kinds get no EPOLLIN, so their replies stay in kernel buffers until the receive
  // buffer and the server's send side fill.
  return kind == SlowKind::kIdle || kind == SlowKind::kHalfHead || kind == SlowKind::kTrickle;
}

}  // namespace

// 80 + 40 + 40 + 80 = 240 connections.
std::vector<SlowGroup> MixedFlood() {
  return {{SlowKind::kIdle, 80},
          {SlowKind::kTrickle, 40},
          {SlowKind::kNonReader, 40, "/doc/swagger-ui-bundle.js"},
          {SlowKind::kHalfHead, 80}};
}

const char* SlowKindName(SlowKind kind) {
  switch (kind) {
    case SlowKind::kIdle: return "idle";
    case SlowKind::kHalfHead: return "half-head";
    case SlowKind::kTrickle: return "trickle";
    case SlowKind::kNonReader: return "non-reader";
    case SlowKind::kSlowReader: return "slow reader";
  }
  return "?";
}

struct SlowClients::Loop {
  struct Conn {
    int fd = -1;
    const SlowGroup* group = nullptr;  // null for a probe
    bool connected = false;
    std::string out;  // still to send
    // Stays at max for kinds that are not timed, and for probes, so Turn never picks them for a
    // timed step.
    Clock::time_point next = Clock::time_point::max();  // the next byte trickled or read
    // Spaces queued so far.
    int trickled = 0;
    // A probe's.
    size_t answer = 0;
    // Set by StartProbes: the start time and start + bound; at the deadline Turn finishes the
    // probe.
    Clock::time_point start, deadline;
    // Bytes received; only a probe keeps them.
    std::string got;
  };

  struct Batch {
    std::vector<std::string> targets;
    std::chrono::milliseconds gap{}, bound{};
    Clock::time_point start;
    // started counts probes connected or given up; the batch is done when finished equals
    // answers.size().
    size_t started = 0, finished = 0;
    std::vector<ProbeAnswer> answers;
  };

  uint16_t port;
  std::vector<SlowGroup> groups;
  int epoll = -1;
  int wake = -1;
  // Owns each Conn by fd; epoll events carry raw Conn pointers, which stay valid until Close
  // erases the entry.
  std::map<int, std::unique_ptr<Conn>> conns;
  // Groups whose connection is due to be reopened, keyed by time; a multimap because several can
  // fall due at once.
  std::multimap<Clock::time_point, const SlowGroup*> reopenings;
  std::atomic<bool> stopping{false};
  // Flood connections connected or connecting; probes are not counted.
  std::atomic<int> open{0};
  std::atomic<long> opened{0}, let_go{0}, connect_failures{0};

  std::mutex mu;  // guards batch and batch_done
  std::condition_variable done;
  std::unique_ptr<Batch> batch;
  bool batch_done = false;

  std::thread thread;

  Loop(uint16_t p, std::vector<SlowGroup> g) : port(p), groups(std::move(g)) {
    epoll = ::epoll_create1(EPOLL_CLOEXEC);
    // Nonblocking, so draining it in Run cannot stall the loop.
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &ev);
    thread = std::thread([this] { Run(); });
  }

  ~Loop() {
    // stopping is set before the wake so epoll_wait returns at once and the loop sees it; the fds
    // are closed only after join, once the thread no longer uses them.
    stopping = true;
    Wake();
    thread.join();
    for (auto& [fd, conn] : conns) ::close(fd);
    ::close(wake);
    ::close(epoll);
  }

  void Wake() const {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
  }

  void Run() {
    for (const SlowGroup& g : groups) {
      // Each initial connect runs on the loop thread before the first wait; one that fails at once
      // is queued for reopening.
      for (int i = 0; i < g.connections; ++i) OpenFlood(&g);
    }
    epoll_event events[256];
    while (!stopping) {
      int n = ::epoll_wait(epoll, events, 256, static_cast<int>(kTurn.count()));
      for (int i = 0; i < n; ++i) {
        if (events[i].data.ptr == nullptr) {
          uint64_t count;
          [[maybe_unused]] ssize_t r = ::read(wake, &count, sizeof count);
          continue;
        }
        Handle(static_cast<Conn*>(events[i].data.ptr), events[i].events);
      }
      Turn(Clock::now());
    }
  }

  // Opens a connection for `group` (a flood's) or for a probe (`group` null); null when the
  // connect failed at once.
  Conn* Connect(const SlowGroup* group) {
    // Nonblocking, so connect normally returns EINPROGRESS and its completion shows up as
    // EPOLLOUT.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (group && group->kind == SlowKind::kSlowReader) {
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSlowReaderBuffer, sizeof kSlowReaderBuffer);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
      ::close(fd);
      return nullptr;
    }
    auto conn = std::make_unique<Conn>();
    conn->fd = fd;
    conn->group = group;
    Conn* raw = conn.get();
    conns.emplace(fd, std::move(conn));
    epoll_event ev{};
    // Handle takes the first EPOLLOUT as the end of the connect; Watch sets the lasting interest
    // after that.
    ev.events = EPOLLOUT | EPOLLRDHUP;
    ev.data.ptr = raw;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
    return raw;
  }

  void OpenFlood(const SlowGroup* group) {
    if (Connect(group)) {
      ++opened;
      ++open;
    } else {
      ++connect_failures;
      // A connect that fails at once is retried after kReopenGap, just like a connection that was
      // let go.
      reopenings.emplace(Clock::now() + kReopenGap, group);
    }
  }

  void Close(Conn* conn) {
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, conn->fd, nullptr);
    ::close(conn->fd);
    // conn dangles after this; callers return or move on without touching it.
    conns.erase(conn->fd);  // destroys conn
  }

  // The server let a flood connection go (or its connect failed): a new one takes its place.
  void LetGo(Conn* conn, bool connect_failed) {
    // Copied out before Close destroys the Conn.
    const SlowGroup* group = conn->group;
    Close(conn);
    --open;
    ++(connect_failed ? connect_failures : let_go);
    reopenings.emplace(Clock::now() + kReopenGap, group);
  }

  void Watch(Conn* conn) {
    epoll_event ev{};
    ev.events = EPOLLRDHUP;
    // Non-readers and slow readers get no EPOLLIN, yet EPOLLRDHUP still reports a close by the
    // server.
    if (!conn->group || ReadsAtOnce(conn->group->kind)) ev.events |= EPOLLIN;
    // EPOLLOUT only while bytes wait; a writable socket would otherwise wake the loop on every
    // turn.
    if (!conn->out.empty()) ev.events |= EPOLLOUT;
    ev.data.ptr = conn;
    ::epoll_ctl(epoll, EPOLL_CTL_MOD, conn->fd, &ev);
  }

  // Sends what is pending; false when the connection failed (and is gone).
  bool Flush(Conn* conn) {
    while (!conn->out.empty()) {
      // MSG_NOSIGNAL makes a reset peer yield an error instead of SIGPIPE.
      ssize_t n = ::send(conn->fd, conn->out.data(), conn->out.size(), MSG_NOSIGNAL);
      if (n > 0) {
        // A partial send drops only what went; the rest waits for the next EPOLLOUT.
        conn->out.erase(0, static_cast<size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        break;
      } else {
        // Zero or a hard error: Fail destroys the Conn, hence the false, so callers stop using it.
        Fail(conn);
        return false;
      }
    }
    Watch(conn);
    return true;
  }

  void Fail(Conn* conn) {
    if (conn->group) {
      LetGo(conn, false);
    } else {
      FinishProbe(conn);
    }
  }

  void Connected(Conn* conn, Clock::time_point now) {
    conn->connected = true;
    if (conn->group) {
      conn->out = Opening(*conn->group);
      // The head goes now and the first body byte 2 s later.
      if (conn->group->kind == SlowKind::kTrickle) conn->next = now + kTrickleGap;
      if (conn->group->kind == SlowKind::kSlowReader) conn->next = now + kReadGap;
    } else {
      // The probe asks for the target of the answer slot StartProbes gave it.
      conn->out = Get(batch->answers[conn->answer].target, true);
    }
    Flush(conn);
  }

  void Handle(Conn* conn, uint32_t events) {
    if (!conn->connected) {
      int error = 0;
      socklen_t len = sizeof error;
      ::getsockopt(conn->fd, SOL_SOCKET, SO_ERROR, &error, &len);
      if (error != 0) {
        if (conn->group) {
          LetGo(conn, true);
        } else {
          FinishProbe(conn);
        }
        return;
      }
      // With neither an error nor EPOLLOUT the connect is still pending; the next event decides.
      if (events & EPOLLOUT) Connected(conn, Clock::now());
      return;
    }
    // False means the Conn is already gone.
    if ((events & EPOLLOUT) && !Flush(conn)) return;
    if (events & EPOLLIN) {
      char buf[4096];
      ssize_t n;
      // Drains until EAGAIN, close or error; a flood connection's bytes are thrown away.
      while ((n = ::recv(conn->fd, buf, sizeof buf, 0)) > 0) {
        if (!conn->group) conn->got.append(buf, static_cast<size_t>(n));
      }
      // A status line comes whole in the first bytes; past them the probe has its answer or none.
      if (!conn->group && (conn->got.find("\r\n") != std::string::npos || conn->got.size() > kStatusLineBytes)) {
        FinishProbe(conn);
        return;
      }
      // After the loop n is 0 when the peer closed, or -1; EAGAIN or EINTR only means nothing more
      // is there yet.
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        Fail(conn);
        return;
      }
    }
    if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) Fail(conn);
  }

  // Trickled bytes and slow reads that are due, connects to retry, probes to start or give up.
  void Turn(Clock::time_point now) {
    std::vector<Conn*> due;
    for (auto& [fd, conn] : conns) {
      if (conn->connected && conn->next <= now) due.push_back(conn.get());
      // A probe becomes due at its deadline whether or not it connected.
      if (!conn->group && conn->deadline <= now) due.push_back(conn.get());
    }
    for (Conn* conn : due) {
      if (!conn->group) {
        FinishProbe(conn);
      } else if (conn->group->kind == SlowKind::kTrickle) {
        conn->next = now + kTrickleGap;
        // Past 2,000 queued spaces it still wakes every 2 s, but the Flush then sends nothing and
        // only re-arms the watch.
        if (conn->trickled++ < kTrickledBody) conn->out += ' ';
        Flush(conn);
      } else {
        conn->next = now + kReadGap;
        char byte;
        // One byte per kReadGap; EAGAIN just means no reply has arrived yet.
        ssize_t n = ::recv(conn->fd, &byte, 1, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) LetGo(conn, false);
      }
    }
    // begin() is the earliest entry, so this reopens every group that is due, in time order.
    while (!reopenings.empty() && reopenings.begin()->first <= now) {
      const SlowGroup* group = reopenings.begin()->second;
      reopenings.erase(reopenings.begin());
      OpenFlood(group);
    }
    StartProbes(now);
  }

  void StartProbes(Clock::time_point now) {
    std::lock_guard lock(mu);
    if (!batch) return;
    const size_t total = batch->answers.size();
    while (batch->started < total) {
      // With targets {"/a", "/b"} and gap 100 ms, probes 0 and 1 start at once and probes 2 and 3
      // at start + 100 ms; started / 2 gives the round.
      const size_t round = batch->started / batch->targets.size();
      if (batch->start + batch->gap * static_cast<long>(round) > now) break;
      const size_t index = batch->started++;
      Conn* conn = Connect(nullptr);
      if (!conn) {
        // A connect that fails at once is recorded now with status 0.
        batch->answers[index].took = Clock::now() - now;
        ++batch->finished;
        continue;
      }
      conn->answer = index;
      conn->start = now;
      conn->deadline = now + batch->bound;
    }
    // Also runs here, so a batch whose every connect failed at once still ends.
    NoteIfDone();
  }

  // Records the probe's answer (status 0 unless a status line came) and closes it.
  void FinishProbe(Conn* conn) {
    {
      std::lock_guard lock(mu);
      ProbeAnswer& answer = batch->answers[conn->answer];
      const auto took = Clock::now() - conn->start;
      // Capped, so a probe that Turn ended at its deadline reports exactly the bound.
      answer.took = std::min<Clock::duration>(took, batch->bound);
      // In "HTTP/1.1 200 OK" the status starts at offset 9; requiring more than 12 bytes makes
      // sure all three digits are there. An answer that came late keeps status 0.
      if (took <= batch->bound && conn->got.rfind("HTTP/1.", 0) == 0 && conn->got.size() > 12) {
        answer.status = std::atoi(conn->got.c_str() + 9);
      }
      ++batch->finished;
      NoteIfDone();
    }
    // Runs after the lock is released; Close does not touch the batch.
    Close(conn);
  }

  void NoteIfDone() {
    // Callers hold mu.
    if (batch->finished == batch->answers.size()) {
      batch_done = true;
      done.notify_all();
    }
  }
};

SlowClients::SlowClients(uint16_t port, std::vector<SlowGroup> groups)
    : loop_(std::make_unique<Loop>(port, std::move(groups))) {}

SlowClients::~SlowClients() = default;

std::vector<ProbeAnswer> SlowClients::Probe(const std::vector<std::string>& targets, int rounds,
                                            std::chrono::milliseconds gap, std::chrono::milliseconds bound) {
  std::unique_lock lock(loop_->mu);
  // The loop reads the new batch under mu at its next StartProbes.
  loop_->batch = std::make_unique<Loop::Batch>();
  Loop::Batch& batch = *loop_->batch;
  batch.targets = targets;
  batch.gap = gap;
  batch.bound = bound;
  batch.start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& target : targets) batch.answers.push_back({target, 0, {}});
  }
  // With no targets or zero rounds nothing will ever finish, so the batch counts as done at once.
  loop_->batch_done = batch.answers.empty();
  // Wakes the loop so probes start without waiting out kTurn.
  loop_->Wake();
  // The loop starts each probe on time and ends it at its bound at the latest.
  loop_->done.wait(lock, [&] { return loop_->batch_done; });
  // Moved out under the same lock before the batch is dropped.
  std::vector<ProbeAnswer> answers = std::move(batch.answers);
  loop_->batch.reset();
  return answers;
}

// An atomic snapshot; the loop may change it right after.
int SlowClients::Open() const { return loop_->open; }

SlowFigures SlowClients::Figures() const { return {loop_->opened, loop_->let_go, loop_->connect_failures}; }

}  // namespace verolin::testkit
