#pragma once
// One accepted connection. Where it is, and which thread holds it, is its Phase (below): one
// thread at a time holds a connection, and only that thread moves it to the next phase (MoveTo),
// through the few functions that hand it from thread to thread: TakeAccepted (accepting thread),
// ToWorker (to the pool), HandToLoop and the posts of Serve and GaveUpWaiting (back to the loop).

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "service/server/head_check.h"
#include "service/server/head_reader.h"
#include "service/server/net_types.h"
#include "service/server/reply_body.h"

namespace verolin::server {

class Listener;
struct Loop;

// How long a worker that wrote a reply waits for the client's next request on the connection
// before handing it back to the loop, and an accepting thread for a new connection's first head
// or the next one after its reply: a client that asks again at once is served without two
// thread hand-offs, and an idle connection holds no thread for longer than this.
// The wait is one total, however the bytes of the next head come.
constexpr auto kNextRequestWait = std::chrono::milliseconds(2);

// A socket just accepted, and where it came from.
struct Accepted {
  tcp::socket socket;
  tcp::endpoint from;
};

// What reading a head without waiting gave: whole, refused (`refusal` says how), not yet, the
// client gone (end of stream), or the socket failed.
enum class HeadRead { kHead, kRefused, kMore, kClientLeft, kFailed };
// Where a head is read from without waiting: the buffer only, or the buffer and the socket.
enum class ReadFrom { kBuffer, kBufferAndSocket };
// What the thread that answered does after a reply on a kept connection: wait there for a next
// request (a worker), or leave the connection parked on the accepting thread.
enum class AfterReply { kWaitHere, kPark };
// Where a connection is, and the thread that holds it there:
// - kAccepted: just accepted; the accepting thread that took it reads what came with it
//   (accepting.cpp, answering.cpp). The socket is a bare descriptor, on no loop's poll set.
// - kParked: on that accepting thread, in its epoll set, for up to kNextRequestWait, waiting for
//   its first head or the next one after a reply made there.
// - kWaitingForHead: on its event loop, whose socket and timer (the idle bound, then the head
//   deadline) watch it (connection.cpp). The only phase that can make room at the bound.
// - kQueued: handed to the worker pool, waiting for a thread; nobody touches it until a worker
//   takes it, or the pool's watching thread gives up on it (GaveUpWaiting).
// - kAnswering: one thread reads the body, runs the handler and makes the reply: a worker or an
//   accepting thread, which write the reply and wait kNextRequestWait for a next head themselves
//   (answering.cpp); or the loop, for a request answered at once.
// - kWritingOnLoop: the loop writes a reply (one answered at once, or one of the server's own).
// - kHandedToLoop: posted to its loop by the thread that held it; the loop takes it when the post
//   runs, and moves it on at once (to kWaitingForHead, kWritingOnLoop or kEnded).
// - kEnded: off the books, its socket closed or lingering on the loop; nothing holds it.
enum class Phase { kAccepted, kParked, kWaitingForHead, kQueued, kAnswering, kWritingOnLoop, kHandedToLoop, kEnded };

// Whether a connection stays open for a next request once this exchange's reply is written.
enum class AfterExchange { kKeep, kClose };

// How a connection ends:
// - kDrain: FIN, then what the client still sends is drained (after a reply, idle, at the stop);
// - kAtOnce: closed now (the client is gone or the socket broken);
// - kForNewConnection: drained, its slot taken over by a new connection at the bound;
// - kOffLoop: closed now by the thread that answered it, off the loop (the client left).
enum class How { kDrain, kAtOnce, kForNewConnection, kOffLoop };

// One accepted connection. A request that comes with it, or within moments of it or of a reply
// written there, is answered by the thread that accepted it (parked there meanwhile), or by a
// worker when that thread is the last one accepting. While it waits for a request
// head, its socket and deadline timer belong to its event loop. A request read there is answered
// on a worker thread. The thread answering reads the body and writes the reply itself, waiting on
// the socket with poll; it also serves a next request that comes whole at once, and hands the
// connection back to the loop otherwise. A request the handler answers from memory and that the
// loop read is answered on the loop, which writes its reply too.
struct Connection : std::enable_shared_from_this<Connection> {
  // Made by its loop: kWaitingForHead.
  Connection(Loop& loop, Accepted accepted);
  // Accepted by an accepting thread, which holds `fd` itself until it hands it to the loop:
  // kAccepted.
  Connection(Loop& loop, int fd, const tcp::endpoint& from);
  ~Connection();

  // Where the connection is; read by any thread, changed by the one holding it (MoveTo).
  Phase phase() const { return phase_.load(std::memory_order_acquire); }
  bool Ended() const { return phase() == Phase::kEnded; }
  // The holder moves the connection on: the loop's count of connections waiting for a head, and
  // the guard that keeps the loop running while another thread holds it, follow. A move the
  // phases do not allow is a fault (asserted).
  void MoveTo(Phase next);

  // On the accepting thread, the connection just accepted and counted as serving: what it has
  // sent is read without waiting, and a whole head is answered (AnswerOnAcceptingThread); a
  // refusal or a failed read goes to the loop. True when the connection is left parked on this
  // thread until its head comes or kNextRequestWait has passed.
  bool ServeAccepted(size_t thread);
  // On accepting thread `thread`, a whole head read: answered here when another thread still
  // accepts, else by a worker. True when the connection is left parked on this thread for its next
  // request.
  bool AnswerOnAcceptingThread(size_t thread);
  // What became of a wait for a next request: a whole head, the loop to wait for it, the client
  // gone, or (parked) not yet.
  enum class Next { kHead, kToLoop, kClientLeft, kWait };
  // The wait for a next head off the loop (a worker's, or parked on an accepting thread), one
  // total of kNextRequestWait however its bytes come: BeginNextHeadWait starts it, and each
  // NextHeadSoFar reads what came (from the buffer, or the socket too when it is readable) and
  // gives kToLoop once the wait is over. The two threads differ only in what they block on.
  void BeginNextHeadWait();
  Next NextHeadSoFar(ReadFrom from);
  // Hands the connection, no request being answered, to its loop to wait for a request there.
  void HandToLoop();

  // On the loop: waits for the next request's head (its parser and clock already set).
  void WaitForHead();
  void WaitReadable();
  void OnReadable(error_code ec);
  // On the loop: reads what has come and dispatches or refuses a whole head, or closes when the
  // client left; false when the connection still waits for bytes.
  bool ReadHead();
  // The one head reader, for every thread that holds the connection: parses what is buffered and,
  // from kBufferAndSocket, takes what the socket holds, never waiting.
  HeadRead ReadHeadNow(ReadFrom from);
  // A head read off the loop, as a wait for a next request sees it: kToLoop for a refusal, a
  // failure or once Stop began (the loop answers or ends it), kWait for more bytes.
  Next NextFrom(HeadRead read) const;
  // When the head or idle time of the waiting connection ends.
  Clock::time_point HeadDeadline() const;
  // Bytes of a request have arrived that the loop has not read yet.
  bool RequestBytesWaiting() const;
  void ArmHeadDeadline();
  void OnHeadDeadline();
  // On the loop: a request is being answered from now on, no head deadline running.
  void BeginServing();
  // On the loop: a head came whole; a worker answers it. Meanwhile the socket is off the loop's
  // poll set, so that what the client sends or its leaving wakes the worker alone.
  void Dispatch();
  // On the loop, back from a worker: the socket on the loop's poll set again; false (and the
  // connection closed) when it cannot be.
  bool BackOnLoop();
  // Hands a request to a worker thread, where it waits for one past the bound; false (logged)
  // when none could take it.
  bool ToWorker();
  // On the worker pool's watching thread: the request waited for a thread past its deadline; the
  // loop answers it 503 and closes the connection.
  void GaveUpWaiting(Clock::time_point waited_from);
  // On the loop: whether the parsed head's request has no body and is one the handler answers
  // without waiting, which the loop then answers itself.
  bool AnswersAtOnce() const;
  void AnswerOnLoop();

  // On a worker, after a reply on a kept connection: the wait for a next head, blocked in WaitFor.
  Next NextHead();
  // The reply to the request whose head was read; whether the exchange came out whole (the body
  // read to its end, nothing refused), so that the connection may be kept.
  bool Respond();
  // Respond, and DecideAfterExchange.
  void MakeReply();
  // The one place keep-alive is decided, once an exchange's reply is made: the connection is
  // kept when the exchange came out whole, the request asked to keep it, its head allows it and
  // Stop has not begun. Sets the reply's fields to say so; every later step reads `after_exchange`.
  void DecideAfterExchange(bool exchange_whole);
  bool Kept() const { return after_exchange == AfterExchange::kKeep; }
  // On a worker or an accepting thread: MakeReply, and the reply written; then the next request
  // if it comes whole at once (kPark: only one already buffered). True when the connection is
  // left parked on the calling accepting thread (until `next_head_until`).
  bool Serve(AfterReply after);
  // On the loop: a reply of the server's own, after which the connection closes.
  void SendPlain(int status, const std::string& text);
  // On the loop: writes `reply`, then waits for the next request if kept, else ends.
  void WriteOnLoop();
  void ContinueWrite();
  // On the loop, once a reply is written (or failed): the next request, or the end.
  void Replied(error_code ec);
  // On the loop, a connection no request is being answered on: it waits for a head there.
  void WaitOnLoop();
  // Every end of a connection goes through here, once (later calls do nothing). On the loop, but
  // kOffLoop on the thread that answered it.
  void End(How how);
  // On the loop: kEnded, and off the books; false when it already was.
  bool TakeOffBooks(How how);
  void Fail(const std::string& what);
  // Runs `then` on the loop at `when`, unless the deadline is armed again or the connection
  // closed first.
  template <typename Then>
  void At(Clock::time_point when, Then then);

  // Which thread may touch what: the members without a note belong to the thread that holds the
  // connection in its phase (see Phase); one thread at a time holds it, and a
  // hand-over (TakeAccepted, ToWorker, HandToLoop, BackOnLoop, GaveUpWaiting) orders its writes
  // before the next holder's reads (the loop's post, the pool's lock).
  Loop& loop;
  Listener& listener;
  tcp::socket socket;  // holds fd while the loop holds the connection; empty while another does
  const int fd;
  const tcp protocol;
  net::steady_timer timer;
  std::string remote;
  HeadReader reader;  // the head being read, and the request's parser once it is whole
  http::response<ReplyBody> reply;
  // Off the loop: the end of the wait for a next head (BeginNextHeadWait).
  Clock::time_point next_head_until;
  // Loop only: tells the deadline armed last from the ones before it.
  unsigned deadline_id = 0;
  // Loop only: a reply the loop writes, and its deadline.
  std::optional<http::serializer<false, ReplyBody>> writing;
  Clock::time_point write_deadline;
  // Decided by DecideAfterExchange, by the thread making the reply.
  AfterExchange after_exchange = AfterExchange::kClose;
  // Keeps the loop running while another thread holds the connection (MoveTo takes and drops it).
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;

 private:
  // Read by the loop under `books` also while another thread holds the connection (which ones
  // wait for a head, which write on the loop).
  std::atomic<Phase> phase_;
};

template <typename Then>
void Connection::At(Clock::time_point when, Then then) {
  unsigned id = ++deadline_id;
  timer.expires_at(when);
  timer.async_wait([self = shared_from_this(), id, then = std::move(then)](error_code ec) mutable {
    if (ec || id != self->deadline_id || self->Ended()) return;
    try {
      then();
    } catch (const std::exception& e) {
      self->Fail(e.what());
    }
  });
}

}  // namespace verolin::server
