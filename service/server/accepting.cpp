// Accepting: threads of their own, each blocked on its own epoll set that holds the listener as an
// exclusive waiter while the thread is to take new connections, and the parked connection it
// waits for beside them. A connection accepted goes on the books of the loop holding fewest, and
// is kAccepted on this thread, then kParked here or answered, queued or handed to its loop.

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <system_error>

#include "common/errno_text.h"
#include "common/gofmt.h"
#include "common/log_text.h"
#include "common/thread_start.h"
#include "logging/applog.h"
#include "service/server/linger.h"
#include "service/server/listener.h"

namespace verolin::server {
namespace {

// The fewest threads that accept connections, whatever the number of loops.
constexpr size_t kFewestAcceptors = 2;

// One accepting thread's own state: the epoll set it waits on and the connections it holds.
// A connection it has answered waits here for its next request (or its first): the client's
// leaving and its next connection, as the add-ins make them, then wake this thread rather than
// another, so that one client's calls stay on one thread, whose caches hold what they use.
class AcceptingThread {
 public:
  AcceptingThread(Listener& l, size_t index, int wait) : listener_(l), index_(index), wait_fd_(wait) {}
  // Accepts and serves until Stop or a broken listener.
  void Run();

 private:
  // Until the next wake: -1 when nothing waits here for a time.
  int Timeout() const;
  // Whether a connection to park is in this thread's set already (its one wake spent).
  enum class InSet { kNo, kAlready };
  // Watches a connection left parked for one wake; else it goes to its loop.
  void Park(std::shared_ptr<Connection> conn, InSet in_set);
  // The parked connection, watched no more, waits for its request on its loop.
  void Unpark();
  // What woke the thread.
  struct Woken {
    bool parked_readable = false;   // the parked connection's socket
    bool connection_waits = false;  // the listener: a new connection to accept
  };
  // After a wake: what came for the parked connection, which stays unless it is answered, its
  // client leaves or its time is up. A whole head goes to a worker when a connection waits too:
  // the new connection woke this thread alone, and it takes that one.
  void TendParked(Woken woken);

  // What is ready now; when nothing is, the thread gives new connections back to itself
  // (TakeBackListener) and waits until something comes or Timeout passes. Looking first costs a
  // call while the thread is busy, and spares the next thread's set changes under load.
  int Wait(epoll_event* ready, int most);
  // After a failed accept: the pause, while the next thread takes new connections.
  bool Paused(int error, std::chrono::milliseconds& backoff);

  Listener& listener_;
  const size_t index_;
  const int wait_fd_;
  std::shared_ptr<Connection> parked_;
};

}  // namespace

Error Listener::OpenAcceptWaits() {
  const size_t wanted = std::max(kFewestAcceptors, loops.size());
  busy.reset(new std::atomic<bool>[wanted]);
  holds_listener.reset(new bool[wanted]);
  while (accept_waits.size() < wanted) {
    // Each accepting thread waits on its own epoll set; the listener is in it as an exclusive
    // waiter while the thread is to take new connections (see holds_listener), so that a new
    // connection wakes one thread.
    const int wait_fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (wait_fd < 0) return Error::New("epoll: " + ErrnoText(errno));
    const bool first = accept_waits.empty();
    accept_waits.push_back(wait_fd);
    busy[accept_waits.size() - 1] = false;
    holds_listener[accept_waits.size() - 1] = first;
    epoll_event on_listener{}, on_stop{};
    on_listener.events = EPOLLIN | EPOLLEXCLUSIVE;
    on_listener.data.fd = listen_fd;
    on_stop.events = EPOLLIN;
    on_stop.data.fd = stop_fd;
    if ((first && ::epoll_ctl(wait_fd, EPOLL_CTL_ADD, listen_fd, &on_listener) != 0) ||
        ::epoll_ctl(wait_fd, EPOLL_CTL_ADD, stop_fd, &on_stop) != 0) {
      return Error::New("epoll: " + ErrnoText(errno));
    }
  }
  return {};
}

bool Listener::StartAcceptors() {
  for (size_t i = 0; i < accept_waits.size(); ++i) {
    const int wait_fd = accept_waits[i];
    {
      std::lock_guard lock(mu);
      ++acceptors;
    }
    try {
      // It answers requests too: the stack of a worker.
      StartDetachedThread(kDecodingThreadStack, [this, i, wait_fd] { Accept(i, wait_fd); });
      continue;
    } catch (const std::system_error& e) {
      {
        std::lock_guard lock(mu);
        --acceptors;
      }
      // The sets of the threads not started stay open until Run ends: the threads before may
      // already have put the listener in the next one, where it wakes nobody.
      if (i == 0) {
        failure = Error::New(std::string("http: cannot start a thread to accept connections: ") + e.what());
        return false;
      }
      logging::Warn("{server} http: accepting on %d threads, cannot start more: %v", static_cast<int>(i),
                    LogText(e.what()));
      return true;
    }
  }
  return true;
}

Loop& Listener::FewestHeld() const {
  Loop* fewest = loops.front().get();
  for (const auto& loop : loops) {
    if (loop->held < fewest->held) fewest = loop.get();
  }
  return *fewest;
}

void Listener::Accept(size_t thread, int wait_fd) {
  ++accepting;
  AcceptingThread(*this, thread, wait_fd).Run();
  --accepting;
  std::lock_guard lock(mu);
  --acceptors;
  cv.notify_all();  // under the lock: Run may destroy the listener right after
}

void AcceptingThread::Run() {
  auto backoff = std::chrono::milliseconds(0);
  while (!listener_.closing) {
    epoll_event ready[3];
    const int count = Wait(ready, 3);
    if (count < 0 && errno != EINTR) {
      // Cannot wait: a pause, as for a failed accept.
      const int error = errno;
      if (parked_) Unpark();
      if (Paused(error, backoff)) continue;
      break;
    }
    Woken woken;
    for (int i = 0; i < count; ++i) {
      if (ready[i].data.fd == listener_.listen_fd) woken.connection_waits = true;
      if (parked_ && ready[i].data.fd == parked_->fd) woken.parked_readable = true;
    }
    // The parked connection first: a client that closed it and connected again is met once.
    if (parked_) TendParked(woken);
    if (!woken.connection_waits) continue;
    tcp::endpoint from;
    bool slot = false;
    int error = 0;
    const int fd = listener_.AcceptOne(from, slot, error);
    if (fd < 0 && (error == EAGAIN || error == EWOULDBLOCK)) continue;  // another thread took it
    // This thread serves the new one, or pauses after a failure.
    if (parked_) Unpark();
    if (fd < 0) {
      if (Paused(error, backoff)) continue;
      break;
    }
    backoff = std::chrono::milliseconds(0);
    if (std::shared_ptr<Connection> conn = listener_.TakeAccepted(fd, from, slot, index_)) Park(std::move(conn), InSet::kNo);
  }
  if (parked_) Unpark();
}

int AcceptingThread::Wait(epoll_event* ready, int most) {
  const int count = ::epoll_wait(wait_fd_, ready, most, 0);
  if (count != 0) return count;
  if (listener_.TakeBackListener(index_) && index_ > 0) {
    // A connection that came just before may have woken only the next thread, and the take-back
    // cleared it there; this set may not have been told of it, since a set put back later comes
    // later in the listener's wake order. The first thread's set holds the listener for good and
    // is told first, so only the others look.
    pollfd listener{listener_.listen_fd, POLLIN, 0};
    if (::poll(&listener, 1, 0) > 0 && (listener.revents & POLLIN) != 0) {
      ready[0].data.fd = listener_.listen_fd;
      return 1;
    }
  }
  return ::epoll_wait(wait_fd_, ready, most, Timeout());
}

bool AcceptingThread::Paused(int error, std::chrono::milliseconds& backoff) {
  const bool handed_over = listener_.HandOverListener(index_);
  const bool again = listener_.AcceptFailed(error, backoff);
  if (handed_over) listener_.busy[index_] = false;
  return again;
}

int AcceptingThread::Timeout() const {
  if (!parked_) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(parked_->next_head_until - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

void AcceptingThread::Park(std::shared_ptr<Connection> conn, InSet in_set) {
  const bool again = in_set == InSet::kAlready;
  epoll_event watch{};
  watch.events = EPOLLIN | EPOLLONESHOT;
  watch.data.fd = conn->fd;
  if (::epoll_ctl(wait_fd_, again ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, conn->fd, &watch) == 0) {
    parked_ = std::move(conn);
    return;
  }
  if (again) ::epoll_ctl(wait_fd_, EPOLL_CTL_DEL, conn->fd, nullptr);
  conn->HandToLoop();
}

void AcceptingThread::Unpark() {
  ::epoll_ctl(wait_fd_, EPOLL_CTL_DEL, parked_->fd, nullptr);
  std::exchange(parked_, nullptr)->HandToLoop();
}

void AcceptingThread::TendParked(Woken woken) {
  const Connection::Next next =
      parked_->NextHeadSoFar(woken.parked_readable ? ReadFrom::kBufferAndSocket : ReadFrom::kBuffer);
  if (next == Connection::Next::kWait) {
    // Part of a head came, which spent its one wake: watched for one more.
    if (woken.parked_readable) Park(std::exchange(parked_, nullptr), InSet::kAlready);
    return;
  }
  if (next == Connection::Next::kToLoop) return Unpark();
  std::shared_ptr<Connection> conn = std::exchange(parked_, nullptr);
  if (next == Connection::Next::kClientLeft) {
    // Its one wake is spent, so it is watched no more; closing unregisters it.
    return conn->End(How::kOffLoop);
  }
  try {
    if (woken.connection_waits) {
      ::epoll_ctl(wait_fd_, EPOLL_CTL_DEL, conn->fd, nullptr);
      if (!conn->ToWorker()) conn->End(How::kOffLoop);
    } else if (conn->AnswerOnAcceptingThread(index_)) {
      Park(std::move(conn), InSet::kAlready);  // its one wake spent
    }
    // Else handed on or ended: its socket, now another thread's, stays in this set with its wake
    // spent, so nothing of it wakes this thread, and it leaves the set when it closes.
  } catch (const std::exception& e) {
    if (conn) conn->End(How::kOffLoop);
    listener_.LogFailure(std::string("panic serving a connection: ") + e.what());
  }
}

int Listener::AcceptOne(tcp::endpoint& from, bool& slot, int& error) {
  socklen_t length = static_cast<socklen_t>(from.capacity());
  int fd;
  {
    // Connections take the free slots in the order they were accepted: at the bound, the one
    // that came first keeps its place.
    std::lock_guard lock(accept_mu);
    fd = ::accept4(listen_fd, from.data(), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    error = errno;
    slot = fd >= 0 && TryOpen();
  }
  if (fd >= 0) from.resize(length);
  return fd;
}

bool Listener::AcceptFailed(int error, std::chrono::milliseconds& backoff) {
  if (closing) return false;
  if (error == EINTR) return true;
  if (error == EBADF || error == EINVAL || error == ENOTSOCK) {
    std::lock_guard lock(mu);
    if (!failure) {
      failure = Error::New("accept tcp " + address + ": " + ErrnoText(error));
      net::post(loops.front()->ioc, [this] { BeginShutdown(); });
    }
    return false;
  }
  // Out of descriptors or memory, or a connection that failed on its way in: the listener
  // stays, and tries again after a pause that grows while the failures last.
  backoff = std::min(std::max(backoff * 2, std::chrono::milliseconds(5)), std::chrono::milliseconds(1000));
  long held_back = 0;
  if (accept_log.Allow(Clock::now(), held_back)) {
    logging::Error("{server} http: Accept error: %v; retrying in %v%v", LogText(ErrnoText(error)),
                  FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(backoff)),
                  HeldBackText(held_back));
  }
  WaitFor(kNoSocket, 0, Clock::now() + backoff, Clock::time_point::min());
  return !closing;
}

bool Listener::LeaveAccepting(size_t thread) {
  if (accepting.fetch_sub(1) > 1 && HandOverListener(thread)) return true;
  ++accepting;
  return false;
}

void Listener::BackToAccepting(size_t thread) {
  busy[thread] = false;
  ++accepting;
}

bool Listener::HandOverListener(size_t thread) {
  busy[thread] = true;
  const size_t next = thread + 1;
  if (next == accept_waits.size() || holds_listener[next]) return true;
  epoll_event on_listener{};
  on_listener.events = EPOLLIN | EPOLLEXCLUSIVE;
  on_listener.data.fd = listen_fd;
  holds_listener[next] = ::epoll_ctl(accept_waits[next], EPOLL_CTL_ADD, listen_fd, &on_listener) == 0 || errno == EEXIST;
  if (!holds_listener[next]) busy[thread] = false;
  return holds_listener[next];
}

bool Listener::TakeBackListener(size_t thread) {
  const size_t next = thread + 1;
  if (next == accept_waits.size() || !holds_listener[next] || busy[next]) return false;
  // A connection that woke the next thread just before is still accepted there.
  if (::epoll_ctl(accept_waits[next], EPOLL_CTL_DEL, listen_fd, nullptr) == 0 || errno == ENOENT) {
    holds_listener[next] = false;
    return true;
  }
  return false;
}

std::shared_ptr<Connection> Listener::TakeAccepted(int fd, const tcp::endpoint& from, bool slot, size_t thread) {
  Loop& to = FewestHeld();
  // Taken before `closing` is looked at: a loop the stop has not reached yet runs on until this
  // connection is done with.
  auto work = net::make_work_guard(to.ioc);
  if (closing) {
    if (slot) --open;
    ::shutdown(fd, SHUT_WR);
    ReadOut(fd);
    ::close(fd);
    return nullptr;
  }
  std::shared_ptr<Connection> conn;
  try {
    if (!slot) {
      // At the bound: the loop makes room for it, or answers 503.
      tcp::socket s(to.ioc);
      error_code ec;
      s.assign(from.protocol(), fd, ec);
      if (ec) {
        ::close(fd);
        return nullptr;
      }
      ++to.held;
      net::post(to.ioc, [&to, accepted = Accepted{std::move(s), from}]() mutable { to.Take(std::move(accepted), to.index); });
      return nullptr;
    }
    try {
      conn = std::make_shared<Connection>(to, fd, from);
    } catch (...) {
      --open;
      ::close(fd);
      throw;
    }
    conn->work.emplace(std::move(work));  // kAccepted: this thread holds it
    to.Admit(conn.get());
    conn->reader.Begin(Clock::now());
    if (conn->ServeAccepted(thread)) return conn;
  } catch (const std::exception& e) {
    if (conn) conn->End(How::kOffLoop);
    LogFailure(std::string("panic accepting a connection: ") + e.what());
  }
  return nullptr;
}

}  // namespace verolin::server
