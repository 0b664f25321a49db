#pragma once
// One connection, from its accept to its close, on the one event loop that holds it; no other
// thread ever touches it or its socket. What it does next is its phase: the loop's socket wait
// and its one deadline timer call the phase's handler (OnReadable, OnDeadline).
//
//   kReadingHead  the idle bound, then the head deadline from the head's first byte
//     -> head refused (400, 431, 501)             kWriting, then closed
//     -> route answered at once, no body          kAnswering (the handler on the loop), kWriting
//     -> a body to come                           kReadingBody
//     -> no body                                  kAtWorker
//   kReadingBody  first the room for the body under the bound of bodies in memory (waited for
//                 up to Timeouts::queue, then 503); then 100 Continue when asked for, and the
//                 body read into memory (to the body limit), with its read deadline and minimum
//                 rate
//     -> whole, cut by a deadline, or too large   kAtWorker
//     -> below the minimum rate                   kWriting 408, then closed
//   kAtWorker     head and body with the worker pool: waiting for a thread or being answered;
//                 the reply is posted back to the loop
//     -> reply made                               kWriting
//     -> no thread took it within Timeouts::queue, or the stop came first: taken back from the
//        pool, never started                      kWriting 503, then closed
//   kWriting      the reply written, with its write deadline
//     -> kept                                     kReadingHead
//     -> not kept                                 Close(kDrain)
//   kLingering    FIN sent, what the client still sends dropped, up to kLinger
//   kClosed       the socket closed, off the loop's books
//
// In kReadingHead, kReadingBody (not waiting for room) and kWriting the connection waits on its
// client, queued on its loop in the order of its last progress; at the connection bound the first
// there makes room for a new connection (Close(kForNewConnection)). Every end goes through
// Close(how).

#include <memory>
#include <optional>
#include <string>

#include "service/server/deadlines.h"
#include "service/server/exchange.h"
#include "service/server/head_reader.h"
#include "service/server/net_types.h"
#include "service/server/reply_body.h"
#include "service/server/worker_pool.h"

namespace verolin::server {

class Listener;
class Loop;

enum class Phase { kReadingHead, kReadingBody, kAtWorker, kAnswering, kWriting, kLingering, kClosed };

// How a socket ends:
// - kAtOnce: closed now (the client is gone, the socket broken, or its time is up);
// - kDrain: FIN, then what the client still sends is drained for a while (after a reply, idle, at
//   the stop); without room to drain, what has come is dropped and the socket closed;
// - kForNewConnection: as kDrain, its slot of the bound taken over by a new connection.
enum class How { kAtOnce, kDrain, kForNewConnection };

// The one close of every socket the server accepted, a connection's or one refused at the bound:
// kAtOnce closes it; the others first drop what has come, so that the close sends the reply the
// client has not read rather than a reset.
void CloseSocket(tcp::socket& socket, How how);

// Every member runs on the connection's loop.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `socket` on the loop's io_context, its slot of the connection bound taken.
  Connection(Loop& loop, tcp::socket socket, const tcp::endpoint& from);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Waits for the first head; what came with the connection is read at once.
  void Start();
  Phase phase() const { return phase_; }
  // Since when it waits on its client (for a head, for more of its body, for room to write its
  // reply): at the bound the one waiting longest makes room.
  Clock::time_point waiting_from() const { return waiting_from_; }
  // Bytes of a request came that the loop has not read yet.
  bool RequestBytesWaiting();
  const std::string& remote() const { return remote_; }
  // Every end goes through here; see How. A lingering connection closes for good.
  void Close(How how);
  // Room came under the bound of bodies in memory: a body that waited for it is read now. False
  // when there is still too little for it (it waits on).
  bool ResumeBody();
  // The stop began: a connection waiting for a request closes, a body being read is answered
  // 503, a reply being written gets the stop grace; a request with the workers runs to its end.
  void Stop();

 private:
  void MoveTo(Phase next);
  // The phase's handlers, called by the socket wait and the deadline timer.
  void OnReadable();
  void OnDeadline();
  void WaitReadable();
  void At(Clock::time_point when);
  void CancelDeadline();

  // kReadingHead
  void WaitForHead();
  void ReadHead();
  void OnHeadDeadline();
  void OnHead();
  // kReadingBody
  uint64_t BodyLimit() const;
  void BeginBody();
  void StartReadingBody();
  void ReadBody();
  void OnBodyDeadline();
  void ReleaseBody();
  // kAtWorker
  void Dispatch();
  void Answered();
  void OnQueueDeadline();
  // kAnswering
  void AnswerOnLoop();
  // kWriting
  void Send(http::response<ReplyBody> reply, bool exchange_whole);
  void SendPlain(int status, const std::string& text);
  void ContinueWrite();
  void Written();
  // kLingering
  void Drain();

  void Fail(const std::string& what);

  // Every member below belongs to the loop's thread; a worker touches only the Job it was handed.
  friend class Loop;  // queues the connections waiting on their client
  bool queued_ = false;
  Clock::time_point waiting_from_;
  Connection* waiting_prev_ = nullptr;
  Connection* waiting_next_ = nullptr;

  Loop& loop_;
  Listener& listener_;
  tcp::socket socket_;
  net::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();   // the phase's deadline; max: none
  Clock::time_point armed_at_ = Clock::time_point::max();  // when the timer fires; max: not set
  bool read_waiting_ = false;  // a socket wait is pending
  const std::string remote_;
  Phase phase_ = Phase::kReadingHead;
  HeadReader reader_;
  // From the head on: the request, its body, and what the handler made. The worker holds it
  // while the connection is kAtWorker, and nothing here touches it then.
  std::shared_ptr<Job> job_;
  size_t body_held_ = 0;  // the room the body took (or waits for) under the bound of bodies in memory
  Clock::time_point body_started_;
  uint64_t body_bytes_ = 0;
  BodyReadDeadline body_deadline_;
  bool body_paused_ = false;  // waiting for room under the bound of bodies in memory
  http::response<ReplyBody> reply_;
  std::optional<http::serializer<false, ReplyBody>> writing_;
  Clock::time_point write_deadline_;
  bool keep_ = false;  // the connection stays for a next request once the reply is written
  WorkerPool::Ticket ticket_ = 0;  // while the request waits for a thread
  // Keeps the loop running while the workers hold the request.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> at_worker_;
};

}  // namespace verolin::server
