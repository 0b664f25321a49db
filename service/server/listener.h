#pragma once
// The server's shared state: the options, the loops, the listening socket and the accepting
// threads' sets, the bounds and the stop. What each member may be touched by is said beside it.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/server/event_loop.h"
#include "service/server/log_limiter.h"
#include "service/server/server.h"
#include "service/server/worker_pool.h"

namespace verolin::server {

// A worker thread without a request for this long ends.
constexpr auto kWorkerIdle = std::chrono::seconds(60);

class Listener {
 public:
  Listener(router::Handler handler, Options options, std::string address)
      : handler(std::move(handler)),
        options(std::move(options)),
        address(std::move(address)),
        loops(MakeLoops(*this, this->options.loops)),
        workers(std::max<size_t>(1, this->options.max_requests), kWorkerIdle, this->options.start_thread) {}
  ~Listener() {
    if (listen_fd >= 0) ::close(listen_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  Error Listen();
  // Serves until Stop or a broken listener, the first loop on the calling thread; the failure
  // that ended it.
  Error Run();
  // On the first loop: closes the listener and, on every loop, the connections waiting for a
  // request; reads and writes of the requests being answered get the stop grace.
  void BeginShutdown();
  // Opens the epoll set of each accepting thread.
  Error OpenAcceptWaits();
  // Starts the threads that accept, one on each epoll set; false (and the server stopping) when
  // none could start.
  bool StartAcceptors();
  // The body of an accepting thread: accepts and takes over connections until Stop, waiting for
  // them on `wait_fd`, its own epoll set; `thread` is its place in accept_waits.
  void Accept(size_t thread, int wait_fd);
  // Accepts a connection the listener holds: its descriptor and whether a slot of the bound was
  // taken for it, or -1 and `error` when there was none or accepting failed.
  int AcceptOne(tcp::endpoint& from, bool& slot, int& error);
  // Whether a failed accept leaves the listener to try again (after a pause while the failures
  // last); false when it is broken or closing.
  bool AcceptFailed(int error, std::chrono::milliseconds& backoff);
  // On an accepting thread: a socket just accepted, with a slot of the bound taken for it or not,
  // goes to the loop holding fewest connections, and its request is answered here if it came
  // with it. Returns the connection when it is left parked on this thread.
  std::shared_ptr<Connection> TakeAccepted(int fd, const tcp::endpoint& from, bool slot, size_t thread);
  // The loop holding fewest connections.
  Loop& FewestHeld() const;
  // On accepting thread `thread` with a request to answer: whether another thread still accepts,
  // so that this one may answer it itself. When true, the caller gives the place back after
  // (BackToAccepting).
  bool LeaveAccepting(size_t thread);
  void BackToAccepting(size_t thread);
  // Accepting thread `thread` is busy for a while (answering, or pausing after a failed accept):
  // the next thread's set holds the listener from now on, so that new connections do not wait
  // for this one. False when it cannot.
  bool HandOverListener(size_t thread);
  // Accepting thread `thread` has nothing to do and is about to wait: the next thread, unless it
  // answers, stops waiting for new connections, so that they come to this one. True when it
  // took the listener out of the next thread's set.
  bool TakeBackListener(size_t thread);
  // Takes a slot for a new connection; false at the bound.
  bool TryOpen();
  // The loop after `from` that has a connection waiting for a head, before coming back to
  // `first`; null when there is none.
  Loop* NextToMakeRoom(size_t from, size_t first) const;
  // Every blocking wait but an accepting thread's epoll set (which holds the stop descriptor
  // itself): waits until `fd` has `events` (true) or `deadline` passes (false); once Stop began,
  // StopBound(grace_from) is the deadline if it is sooner. With kNoSocket, a pause that the stop
  // ends at once.
  static constexpr int kNoSocket = -1;
  bool WaitFor(int fd, short events, Clock::time_point deadline, Clock::time_point grace_from);
  // Once Stop began, the end of a wait: the stop grace after the stop, or after `grace_from`
  // when that is later (a reply made after the grace still gets it).
  Clock::time_point StopBound(Clock::time_point grace_from) const;
  // An error line for a failure that ended one connection (or one turn of the loop).
  void LogFailure(const std::string& what);

  router::Handler handler;
  Options options;
  const std::string address;

  // Connections open on all loops, and sockets draining; before the loops, whose connections
  // give their slots back as they go.
  std::atomic<size_t> open{0};
  std::atomic<size_t> lingering{0};
  std::vector<std::unique_ptr<Loop>> loops;
  // The listening socket, on no loop's poll set: accepting threads wait on it. Stop shuts it, and
  // it closes once they have ended.
  int listen_fd = -1;
  tcp::endpoint bound;
  // The epoll sets the accepting threads wait on, closed once they have ended.
  std::vector<int> accept_waits;
  // Per accepting thread: whether it is busy (HandOverListener), and whether its set holds the
  // listener. The first thread's always does; the next one's does while the one before it is
  // busy, and only that one changes it. So the first thread that is not busy waits for new
  // connections, alone when it can: a client that leaves and connects again, as the add-ins do,
  // meets the thread that answered it last, whose caches hold what its calls use, rather than
  // a second thread woken for the connection while the first was busy with the client's leaving.
  std::unique_ptr<std::atomic<bool>[]> busy;
  std::unique_ptr<bool[]> holds_listener;
  // Accepting threads not answering a request.
  std::atomic<size_t> accepting{0};
  std::mutex accept_mu;  // held across an accept and the slot it takes
  // The most connections open at once, and sockets draining: what the limit of open files leaves
  // beside the service's own files. Set by Listen.
  size_t connection_bound = 0;
  size_t drain_bound = 0;
  // Set on the loop, read by workers too; stop_grace_end is written before closing is set.
  std::atomic<bool> closing{false};
  std::atomic<Clock::time_point> stop_grace_end{Clock::time_point::max()};
  // Readable once Stop began: wakes the workers that wait on a socket.
  int stop_fd = -1;
  Error failure;  // guarded by mu once accepting began: what ended accepting, other than Stop

  WorkerPool workers;
  LogLimiter accept_log, busy_log, failure_log;

  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;  // guarded by mu
  bool running = false;  // guarded by mu: Run is serving
  size_t acceptors = 0;  // guarded by mu: accepting threads alive
};

}  // namespace verolin::server
