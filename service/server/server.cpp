// The one translation unit that includes Boost.Beast.

#include "service/server/server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "common/errno_text.h"
#include "common/gofmt.h"
#include "common/header_text.h"
#include "common/log_text.h"
#include "common/thread_start.h"
#include "logging/applog.h"
#include "service/server/admission.h"
#include "service/server/head_check.h"
#include "service/server/log_limiter.h"
#include "service/server/reply_body.h"
#include "service/server/worker_pool.h"

namespace verolin::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

// The header limit of Go's server (1 MiB plus its read slack): a larger header gets 431.
constexpr size_t kMaxHeaderBytes = (1 << 20) + 4096;

const char kServerClosed[] = "http: Server closed";

// How long a socket closed after its reply still takes in what the client sends.
constexpr auto kLinger = std::chrono::milliseconds(500);
// The most a body read takes from the socket at once: few reads for a large body.
constexpr size_t kBodyReadSize = 64 << 10;
// A worker thread without a request for this long ends.
constexpr auto kWorkerIdle = std::chrono::seconds(60);
// How long a worker that wrote a reply waits for the client's next request on the connection
// before handing it back to the loop, and an accepting thread for a new connection's first head
// or the next one after its reply: a client that asks again at once is served without two
// thread hand-offs, and an idle connection holds no thread for longer than this.
// The wait is one total, however the bytes of the next head come.
constexpr auto kNextRequestWait = std::chrono::milliseconds(2);
// What is read at once from a socket while a request head comes.
constexpr size_t kHeadReadSize = 16 << 10;
// Descriptors the service keeps for its own files, beside connections and draining sockets...
constexpr size_t kOwnFiles = 64;
// ...and for each event loop (its epoll set, wake-up and timer) with its accepting thread's set.
constexpr size_t kFilesPerLoop = 4;
// The most connections, whatever the limit of open files (an unlimited one included).
constexpr size_t kMostConnections = size_t{1} << 20;
// The fewest threads that accept connections, whatever the number of loops.
constexpr size_t kFewestAcceptors = 2;
// The most event loops, whatever the number of cores.
constexpr size_t kMostLoops = 16;

// An error text as the service shows it: "address already in use".
std::string ErrorText(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return ErrnoText(ec.value());
  return ec.message();
}

std::string EndpointText(const tcp::endpoint& ep) {
  std::string ip = ep.address().to_string();
  return ListenAddress(ip, std::to_string(ep.port()));
}

// Splits "host:port" or "[host]:port".
bool SplitHostPort(const std::string& address, std::string& host, std::string& port) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return true;
}

// The endpoint to listen on for an address, or the failure text.
Result<tcp::endpoint> ResolveListen(const std::string& address) {
  std::string host, port_text;
  if (!SplitHostPort(address, host, port_text)) {
    return Error::New("listen tcp: address " + address + ": missing port in address");
  }
  unsigned port = 0;
  if (!port_text.empty()) {
    bool digits = std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      if (port_text.size() > 5 || std::stoul(port_text) > 65535) {
        return Error::New("listen tcp: address " + port_text + ": invalid port");
      }
      port = static_cast<unsigned>(std::stoul(port_text));
    } else {
      servent result{}, *found = nullptr;
      char buf[1024];
      getservbyname_r(port_text.c_str(), "tcp", &result, buf, sizeof buf, &found);
      if (found == nullptr) return Error::New("listen tcp: lookup tcp/" + port_text + ": unknown port");
      port = ntohs(static_cast<uint16_t>(found->s_port));
    }
  }
  if (host.empty()) return tcp::endpoint(net::ip::address_v6::any(), static_cast<uint16_t>(port));
  boost::system::error_code ec;
  net::ip::address ip = net::ip::make_address(host, ec);
  if (!ec) return tcp::endpoint(ip, static_cast<uint16_t>(port));
  // A host name: the first IPv4 address it has, else its first address.
  net::io_context ioc;
  tcp::resolver resolver(ioc);
  auto results = resolver.resolve(host, "", ec);
  if (ec || results.empty()) return Error::New("listen tcp: lookup " + host + ": no such host");
  tcp::endpoint chosen = results.begin()->endpoint();
  for (const auto& r : results) {
    if (r.endpoint().address().is_v4()) {
      chosen = r.endpoint();
      break;
    }
  }
  chosen.port(static_cast<uint16_t>(port));
  return chosen;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes a path; false on a broken escape.
bool Unescape(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    int hi = i + 1 < in.size() ? HexDigit(in[i + 1]) : -1;
    int lo = i + 2 < in.size() ? HexDigit(in[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Fills path and query from the request target, and `authority` when the target is in absolute
// form (scheme://authority/path); false when the target is not a URI we take.
bool ParseTarget(router::Request& r, std::optional<std::string>& authority) {
  std::string_view t = r.target;
  size_t q = t.find('?');
  std::string_view path = t.substr(0, q);
  if (q != std::string_view::npos) r.raw_query = std::string(t.substr(q + 1));
  if (path.empty() || path[0] != '/') {
    size_t scheme = path.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return false;
    size_t slash = path.find('/', scheme + 3);
    authority = std::string(path.substr(scheme + 3, slash == std::string_view::npos ? std::string_view::npos : slash - scheme - 3));
    path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
  }
  return Unescape(path, r.path);
}

std::string HttpDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

bool BodyAllowed(int status) { return !(status < 200 || status == 204 || status == 304); }

// The name of the first header whose name or value holds CR, LF or NUL, which would end the
// header line and let the rest pass for headers or a body of its own; null when there is none.
const std::string* UnsafeHeader(const router::Headers& headers) {
  for (const auto& [name, value] : headers.fields()) {
    if (!IsHeaderSafe(name) || !IsHeaderSafe(value)) return &name;
  }
  return nullptr;
}

// What is sent instead of a reply that holds such a header.
router::Response RefusedReply() {
  router::Response res;
  res.status = 500;
  res.headers.Set("Content-Type", "text/plain; charset=utf-8");
  res.headers.Set("X-Content-Type-Options", "nosniff");
  res.body = "500 Internal Server Error\n";
  return res;
}

// A reply of the server's own, after which the connection closes.
http::response<ReplyBody> PlainReply(int status, const std::string& text) {
  http::response<ReplyBody> res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::connection, "close");
  res.body() = text;
  res.prepare_payload();
  return res;
}

// The reply to a connection beyond the bound; small enough for any new socket's buffer.
const std::string& BusyReply() {
  static const std::string reply = [] {
    std::ostringstream wire;
    wire << PlainReply(503, "503 Service Unavailable\n");
    return wire.str();
  }();
  return reply;
}

class Listener;
struct Loop;

// A socket just accepted, and where it came from.
struct Accepted {
  tcp::socket socket;
  tcp::endpoint from;
};

// What feeding the buffered bytes to the head parser gave.
enum class Parsed { kMore, kHead, kRefused };

// One accepted connection. A request that comes with it, or within moments of it or of a reply
// written there, is answered by the thread that accepted it (parked there meanwhile), or by a
// worker when that thread is the last one accepting. While it waits for a request
// head, its socket and deadline timer belong to its event loop. A request read there is answered
// on a worker thread. The thread answering reads the body and writes the reply itself, waiting on
// the socket with poll; it also serves a next request that comes whole at once, and hands the
// connection back to the loop otherwise. A request the handler answers from memory and that the
// loop read is answered on the loop, which writes its reply too.
struct Connection : std::enable_shared_from_this<Connection> {
  Connection(Loop& loop, Accepted accepted);
  // Accepted by an accepting thread, which holds `fd` itself until it hands it to the loop.
  Connection(Loop& loop, int fd, const tcp::endpoint& from);
  ~Connection();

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
  // On the accepting thread it is parked on, woken with the socket readable or not: reads what
  // came; kToLoop also once the wait there is over.
  Next WhileParked(bool readable);
  // Hands the connection, no request being answered, to its loop to wait for a request there.
  void HandToLoop();

  // On the loop: waits for the next request's head (its parser and clock already set).
  void WaitForHead();
  void WaitReadable();
  void OnReadable(error_code ec);
  // Reads what has come and dispatches or refuses a whole head, or closes when the client left;
  // false when the connection still waits for bytes.
  bool ReadHead();
  // Takes what the socket holds into the buffer without waiting, and starts the head's clock at
  // its first byte; what recv returned.
  ssize_t ReceiveHeadBytes();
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
  // On a worker: the client left after a reply; the worker closes the connection itself.
  void EndOnWorker();
  // On the loop: whether the parsed head's request has no body and is one the handler answers
  // without waiting, which the loop then answers itself.
  bool AnswersAtOnce() const;
  void AnswerOnLoop();
  // On the loop: whether a request is being answered (else the connection waits for a head).
  void SetServing(bool now);
  // On the loop: parses what is buffered and dispatches or refuses the head; false when more
  // bytes are needed.
  bool TakeBufferedHead();

  // A fresh parser and clock for the next request's head.
  void BeginHead();
  // Feeds the buffered bytes to the head parser; a refusal is kept in `refusal`. Whatever the
  // parser throws becomes a refusal.
  Parsed ParseBuffered();
  Parsed Refuse(int status, std::string text);
  // The checks of a parsed head beyond the parser's own; sets close_after when it passes.
  HeadCheck CheckParsedHead();
  // Parses what is buffered of the next request: a whole head, kToLoop (a refusal, or Stop
  // began), or kWait for more bytes.
  Next BufferedNext();
  // On a worker, after a reply on a kept connection: waits up to kNextRequestWait in all for
  // the next request and parses its head.
  Next NextHead();
  // The reply to the request whose head was read; whether to keep the connection.
  bool Respond();
  // Respond, and the reply's fields for keeping the connection or not; whether to keep it.
  bool MakeReply();
  // On a worker or an accepting thread: MakeReply, and the reply written; then the next request
  // if it comes whole at once. `park`: the next request is not waited for here; true when the
  // connection is left parked on the calling accepting thread for it (`parked_until`).
  bool Serve(bool park = false);
  // On the loop: a reply of the server's own, after which the connection closes.
  void SendPlain(int status, const std::string& text);
  // On the loop: writes `reply`, then waits for the next request if keep_alive, else ends.
  void WriteOnLoop(bool keep_alive);
  void ContinueWrite();
  // On the loop, once a reply is written (or failed): the next request, or the end.
  void Replied(error_code ec, bool keep_alive);
  // Ends the connection: the socket stops sending and drains what the client still sends.
  void Linger();
  // Ends it at once (the client is gone or the socket broken).
  void Close();
  // Lingers, for a new connection that takes its slot over.
  void Evict();
  // Marks the connection closed and takes it off the books, freeing its slot unless told not to;
  // false when it already was.
  bool TakeOffBooks(bool free_slot = true);
  void Fail(const std::string& what);
  // Runs `then` on the loop at `when`, unless the deadline is armed again or the connection
  // closed first.
  template <typename Then>
  void At(Clock::time_point when, Then then);

  Loop& loop;
  Listener& listener;
  tcp::socket socket;  // holds fd except while a worker answers
  const int fd;
  const tcp protocol;
  net::steady_timer timer;
  std::string remote;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::buffer_body>> parser;
  HeadCheck refusal;          // status 0: none
  http::response<ReplyBody> reply;
  // Since when the connection waits for a head, and when its first byte came.
  Clock::time_point waiting_since;
  // Parked on an accepting thread: until when it waits there for its head.
  Clock::time_point parked_until;
  std::optional<Clock::time_point> head_started;
  bool close_after = false;  // the head asked for the connection to end after this request
  // Loop only: a request is being answered or a reply written (Stop lets it finish).
  bool serving = false;
  // The socket is closed or lingering, and the connection off the books: set by the loop, or by
  // the worker that ends the connection it answers.
  bool closed = false;
  // Loop only: tells the deadline armed last from the ones before it.
  unsigned deadline_id = 0;
  // Loop only: a reply the loop writes, its deadline, and whether the connection stays after it.
  std::optional<http::serializer<false, ReplyBody>> writing;
  Clock::time_point write_deadline;
  bool keep_after_write = false;
  // Keeps the loop running while a worker answers.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
};

constexpr size_t kMostWriteParts = 16;

// The first pieces of `buffers` as the iovec array of one sendmsg; how many there are.
template <typename ConstBuffers>
size_t ToParts(const ConstBuffers& buffers, iovec (&parts)[kMostWriteParts]) {
  size_t count = 0;
  for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers) && count < kMostWriteParts; ++it) {
    net::const_buffer part = *it;
    parts[count++] = {const_cast<void*>(part.data()), part.size()};
  }
  return count;
}

// The connection's socket as a blocking stream for a worker: it reads what has come in and
// writes what the socket takes, and waits with poll for data or room until `deadline`. Once Stop
// began, it waits at most until the stop grace has passed, both from the stop and from
// `grace_from`.
struct WorkerStream {
  Connection& conn;
  Clock::time_point deadline;
  Clock::time_point grace_from = Clock::time_point::min();

  template <typename MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, error_code& ec) {
    net::mutable_buffer into = *net::buffer_sequence_begin(buffers);
    for (;;) {
      ssize_t n = ::recv(conn.fd, into.data(), into.size(), MSG_DONTWAIT);
      if (n == 0) ec = net::error::eof;
      if (n == 0 || Finished(n, POLLIN, ec)) return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
  }

  template <typename ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers, error_code& ec) {
    iovec parts[kMostWriteParts];
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = ToParts(buffers, parts);
    for (;;) {
      ssize_t n = ::sendmsg(conn.fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (Finished(n, POLLOUT, ec)) return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
  }

  // Declared for beast's stream traits only; never called.
  template <typename MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers);
  template <typename ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers);

 private:
  // Whether a call returning `n` is over: done, or failed for good (`ec` set); false when the
  // socket had nothing or no room and now has (try again).
  bool Finished(ssize_t n, short events, error_code& ec);
};

// A socket closed after its reply: it reads and drops what still comes for a short while, so
// that closing with unread bytes does not reset the connection before the client read the reply.
struct Lingering {
  explicit Lingering(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
  tcp::socket socket;
  net::steady_timer timer;
};

// One event loop and the connections it serves, which wait there for a request. The first runs
// on the thread that called Start, the others on threads of their own.
struct Loop {
  Loop(Listener& l, size_t i) : listener(l), index(i) {
    // Opens the loop's own descriptors (its epoll set, wake-up and timer) now rather than with
    // its first connection, so that a connection costs its socket only.
    tcp::socket opens_the_reactor(ioc);
  }

  // Serves until nothing is left to do; a handler that throws is logged and the loop goes on.
  void Run();
  // A new connection: it takes a free slot, or the place of the connection here that has waited
  // longest for a head; when none here can make room the next loop with a connection waiting for
  // a head tries, up to the loop `first` that tried first, and when no loop can, it is answered 503.
  void Take(Accepted accepted, size_t first);
  // The connection here that has waited longest for a complete head and may make room for a new
  // one (waiting past Timeouts::evictable_after, no request bytes unread in its socket), or null.
  Connection* LongestWaiting() const;
  void Refuse(Accepted accepted);
  void Linger(tcp::socket s);
  void Drain(const std::shared_ptr<Lingering>& l);
  // Closes the connections waiting for a request; the reads and writes of those answering one
  // get the stop grace.
  void BeginShutdown();
  // Puts a new connection on the books, counted as waiting for a head unless it is serving.
  void Admit(Connection* c);
  // Takes a connection off the books; its slot stays taken when a new connection takes it over.
  void Remove(Connection* c, bool free_slot);

  Listener& listener;
  const size_t index;
  // Declared before the io_context, so that the connections destroyed with its handlers still
  // find them. The loop changes it, and a worker that ends a connection it answers.
  mutable std::mutex books;
  std::unordered_set<Connection*> connections;  // guarded by books
  // The connections placed here, or on their way here: what new connections are spread by.
  std::atomic<size_t> held{0};
  // Those of its connections that wait for a head: what could make room at the bound.
  std::atomic<size_t> waiting{0};
  net::io_context ioc{1};
  // Keeps a loop without connections running until Stop.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> keep{net::make_work_guard(ioc)};
  std::thread thread;  // for the loops after the first
  char discard[4096];  // what draining sockets read into
};

std::vector<std::unique_ptr<Loop>> MakeLoops(Listener& listener, size_t wanted) {
  if (wanted == 0) wanted = std::thread::hardware_concurrency();
  std::vector<std::unique_ptr<Loop>> loops;
  for (size_t i = 0; i < std::clamp<size_t>(wanted, 1, kMostLoops); ++i) loops.push_back(std::make_unique<Loop>(listener, i));
  return loops;
}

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
  // On a worker: waits until `fd` has `events` (true) or `deadline` passes (false); once Stop
  // began, StopBound(grace_from) is the deadline if it is sooner.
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

bool WorkerStream::Finished(ssize_t n, short events, error_code& ec) {
  if (n >= 0) {
    ec = {};
    return true;
  }
  if (errno == EINTR) return false;
  if (errno != EAGAIN && errno != EWOULDBLOCK) {
    ec.assign(errno, boost::system::system_category());
    return true;
  }
  if (conn.listener.WaitFor(conn.fd, events, deadline, grace_from)) return false;
  ec = beast::error::timeout;
  return true;
}

// Reads and drops what the socket holds now, so that closing it sends no reset.
void ReadOut(int fd) {
  char sink[4096];
  for (int i = 0; i < 64 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
}

// The value of the Keep-Alive field of a kept reply: the idle bound in whole seconds.
std::string KeepAliveText(std::chrono::milliseconds idle) {
  return "timeout=" + std::to_string(std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(idle).count()));
}

Connection::Connection(Loop& l, int accepted_fd, const tcp::endpoint& from)
    : loop(l),
      listener(l.listener),
      socket(l.ioc),
      fd(accepted_fd),
      protocol(from.protocol()),
      timer(l.ioc),
      remote(EndpointText(from)) {}

// `accepted.socket` is on the loop's executor already.
Connection::Connection(Loop& l, Accepted accepted) : Connection(l, accepted.socket.native_handle(), accepted.from) {
  socket = std::move(accepted.socket);
}

// Only the loop can drop the last reference to a connection that is not closed (a handler that
// threw before it could close it); take it off the books there.
Connection::~Connection() {
  if (!closed) loop.Remove(this, true);
}

template <typename Then>
void Connection::At(Clock::time_point when, Then then) {
  unsigned id = ++deadline_id;
  timer.expires_at(when);
  timer.async_wait([self = shared_from_this(), id, then = std::move(then)](error_code ec) mutable {
    if (ec || id != self->deadline_id || self->closed) return;
    try {
      then();
    } catch (const std::exception& e) {
      self->Fail(e.what());
    }
  });
}

void Connection::BeginHead() {
  parser.emplace();
  parser->header_limit(kMaxHeaderBytes);
  parser->body_limit(std::numeric_limits<std::uint64_t>::max());
  refusal = {};
  waiting_since = Clock::now();
  head_started.reset();
  if (buffer.size() > 0) head_started = waiting_since;
}

Parsed Connection::Refuse(int status, std::string text) {
  refusal = HeadCheck{status, std::move(text), true};
  return Parsed::kRefused;
}

Parsed Connection::ParseBuffered() {
  if (refusal.status != 0) return Parsed::kRefused;
  if (buffer.size() == 0) return Parsed::kMore;
  error_code ec;
  try {
    buffer.consume(parser->put(buffer.data(), ec));
  } catch (const std::length_error&) {
    // A field name or value beyond what a field holds (64 KiB).
    return Refuse(431, "431 Request Header Fields Too Large");
  } catch (const std::exception&) {
    return Refuse(400, "400 Bad Request");
  }
  if (ec == http::error::need_more) return Parsed::kMore;
  if (ec == http::error::header_limit) return Refuse(431, "431 Request Header Fields Too Large");
  if (ec || !parser->is_header_done()) return Refuse(400, "400 Bad Request");
  HeadCheck check = CheckParsedHead();
  if (check.status != 0) return Refuse(check.status, std::move(check.reply));
  return Parsed::kHead;
}

Clock::time_point Connection::HeadDeadline() const {
  const Timeouts& to = listener.options.timeouts;
  return head_started ? *head_started + to.head : waiting_since + to.idle;
}

void Connection::WaitForHead() {
  if (listener.closing) return Linger();
  // What has come already is read first: a new connection's request has often arrived by then.
  if (TakeBufferedHead() || ReadHead()) return;
  ArmHeadDeadline();
  WaitReadable();
}

ssize_t Connection::ReceiveHeadBytes() {
  // Read here first, so that the buffer grows by what came: a new connection's small head then
  // takes a small allocation rather than a large one every time.
  char landing[kHeadReadSize];
  ssize_t n;
  do {
    n = ::recv(fd, landing, sizeof landing, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    buffer.commit(net::buffer_copy(buffer.prepare(static_cast<size_t>(n)), net::buffer(landing, static_cast<size_t>(n))));
    if (!head_started) head_started = Clock::now();
  }
  return n;
}

bool Connection::ReadHead() {
  for (;;) {
    ssize_t n = ReceiveHeadBytes();
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n <= 0) {
      Close();  // the client left, or the socket broke
      return true;
    }
    if (TakeBufferedHead()) return true;
    if (static_cast<size_t>(n) < kHeadReadSize) return false;
  }
}

bool Connection::TakeBufferedHead() {
  switch (ParseBuffered()) {
    case Parsed::kHead:
      AnswersAtOnce() ? AnswerOnLoop() : Dispatch();
      return true;
    case Parsed::kRefused:
      SendPlain(refusal.status, refusal.reply);
      return true;
    case Parsed::kMore:
      break;
  }
  return false;
}

void Connection::WaitReadable() {
  socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
    try {
      self->OnReadable(ec);
    } catch (const std::exception& e) {
      self->Fail(e.what());
    }
  });
}

void Connection::OnReadable(error_code ec) {
  if (closed || serving) return;
  if (ec) return Close();
  const bool started = head_started.has_value();
  if (ReadHead()) return;
  if (!started && head_started) ArmHeadDeadline();  // the head's first byte: its own deadline now
  WaitReadable();
}

void Connection::ArmHeadDeadline() {
  At(HeadDeadline(), [this] { OnHeadDeadline(); });
}

void Connection::OnHeadDeadline() {
  if (serving) return;
  if (!head_started && RequestBytesWaiting()) {
    // Idle to the bound, but a request came just now: that one is served.
    head_started = Clock::now();
    return ArmHeadDeadline();
  }
  Linger();
}

bool Connection::RequestBytesWaiting() const {
  int pending = 0;
  return ::ioctl(fd, FIONREAD, &pending) == 0 && pending > 0;
}

void Connection::BeginServing() {
  ++deadline_id;
  timer.cancel();
  SetServing(true);
}

void Connection::Dispatch() {
  BeginServing();
  work.emplace(loop.ioc.get_executor());
  error_code ec;
  socket.release(ec);
  if (!ToWorker() && BackOnLoop()) Close();
}

bool Connection::ToWorker() {
  auto self = shared_from_this();
  const auto now = Clock::now();
  Error err = listener.workers.Run([self] { self->Serve(); }, now + listener.options.timeouts.queue,
                                   [self, now] { self->GaveUpWaiting(now); });
  if (!err) return true;
  long held_back = 0;
  if (listener.failure_log.Allow(Clock::now(), held_back)) {
    logging::Error("{server} http: cannot start a thread for the connection from %v, closing it: %v%v", remote,
                  LogText(err.message()), HeldBackText(held_back));
  }
  return false;
}

void Connection::GaveUpWaiting(Clock::time_point waited_from) {
  long held_back = 0;
  if (listener.busy_log.Allow(Clock::now(), held_back)) {
    logging::Warn("{server} http: %d requests being answered, the most at once: the request from %v waited %v "
                  "for one to end and is answered 503%v",
                  static_cast<int>(listener.options.max_requests), remote,
                  FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - waited_from)),
                  HeldBackText(held_back));
  }
  net::post(loop.ioc, [self = shared_from_this()] {
    if (self->BackOnLoop()) self->SendPlain(503, "503 Service Unavailable\n");
  });
}

bool Connection::ServeAccepted(size_t thread) {
  Parsed parsed = Parsed::kMore;
  bool failed = false;  // a failure the loop meets too
  for (;;) {
    ssize_t n = ReceiveHeadBytes();
    if (n == 0) {
      EndOnWorker();  // the client left before asking anything
      return false;
    }
    failed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
    if (n < 0) break;  // nothing more yet, or that failure
    parsed = ParseBuffered();
    if (parsed != Parsed::kMore || static_cast<size_t>(n) < kHeadReadSize) break;
  }
  if (listener.closing || failed || parsed == Parsed::kRefused) {
    HandToLoop();
    return false;
  }
  if (parsed == Parsed::kHead) return AnswerOnAcceptingThread(thread);
  // Its request is on its way: it most often comes within moments of the connection.
  parked_until = Clock::now() + kNextRequestWait;
  return true;
}

bool Connection::AnswerOnAcceptingThread(size_t thread) {
  if (listener.LeaveAccepting(thread)) {
    const bool parked = Serve(true);
    listener.BackToAccepting(thread);
    return parked;
  }
  if (!ToWorker()) EndOnWorker();
  return false;
}

Connection::Next Connection::WhileParked(bool readable) {
  if (readable) {
    ssize_t n = ReceiveHeadBytes();
    if (n == 0) return Next::kClientLeft;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Next::kToLoop;
    if (Next next = BufferedNext(); next != Next::kWait) return next;
  }
  return listener.closing || Clock::now() >= parked_until ? Next::kToLoop : Next::kWait;
}

void Connection::HandToLoop() {
  net::post(loop.ioc, [self = shared_from_this()] {
    if (self->BackOnLoop()) self->Replied({}, true);
  });
}

bool Connection::BackOnLoop() {
  if (socket.is_open()) return true;
  error_code ec;
  socket.assign(protocol, fd, ec);
  if (!ec) return true;
  ::close(fd);
  TakeOffBooks();
  return false;
}

void Connection::EndOnWorker() {
  ::close(fd);
  loop.Remove(this, true);
  closed = true;
  work.reset();
}

bool Connection::AnswersAtOnce() const {
  const auto& at_once = listener.options.answers_at_once;
  if (!at_once || !parser->is_done()) return false;
  std::string_view target = parser->get().target();
  std::string_view path = target.substr(0, target.find('?'));
  // Only a plain path is looked up here; any other target goes the usual way.
  if (path.empty() || path[0] != '/' || path.find('%') != std::string_view::npos) return false;
  return at_once(parser->get().method_string(), path);
}

void Connection::AnswerOnLoop() {
  BeginServing();
  bool keep_alive = false;
  try {
    keep_alive = MakeReply();
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  WriteOnLoop(keep_alive);
}

void Connection::SetServing(bool now) {
  if (serving == now) return;
  serving = now;
  now ? --loop.waiting : ++loop.waiting;
}

HeadCheck Connection::CheckParsedHead() {
  const auto& head = parser->get();
  size_t hosts = 0;
  std::vector<std::string_view> transfer_encodings;
  for (const auto& f : head) {
    if (f.name() == http::field::host) ++hosts;
    if (f.name() == http::field::transfer_encoding) transfer_encodings.push_back(f.value());
  }
  HeadCheck check = CheckHead(head.version(), hosts, transfer_encodings, parser->chunked());
  if (check.status == 0) close_after = check.close;
  return check;
}

Connection::Next Connection::BufferedNext() {
  const Parsed parsed = ParseBuffered();
  if (listener.closing) return Next::kToLoop;
  if (parsed == Parsed::kMore) return Next::kWait;
  return parsed == Parsed::kHead ? Next::kHead : Next::kToLoop;
}

Connection::Next Connection::NextHead() {
  const auto end = Clock::now() + kNextRequestWait;
  for (;;) {
    if (Next next = BufferedNext(); next != Next::kWait) return next;
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - Clock::now());
    if (left <= std::chrono::nanoseconds::zero()) return Next::kToLoop;
    pollfd wanted{fd, POLLIN, 0};
    timespec wait{0, static_cast<long>(left.count())};
    if (::ppoll(&wanted, 1, &wait, nullptr) <= 0) return Next::kToLoop;
    ssize_t n = ReceiveHeadBytes();
    if (n == 0) return Next::kClientLeft;
    if (n < 0) return Next::kToLoop;  // a failure the loop sees too, or nothing after all
  }
}

bool Connection::Respond() {
  const Timeouts& to = listener.options.timeouts;
  auto& head = parser->get();
  router::Request req;
  req.method = std::string(head.method_string());
  req.target = std::string(head.target());
  req.proto = head.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  req.remote_addr = remote;
  for (const auto& f : head) req.headers.Add(std::string(f.name_string()), std::string(f.value()));

  if (req.target == "*" && req.method == "OPTIONS") {
    // Asked about the server as a whole: nothing to route.
    reply = {http::status::ok, head.version()};
    reply.set(http::field::date, HttpDate());
    reply.content_length(0);
    return parser->is_done() && head.keep_alive() && !close_after;
  }
  std::optional<std::string> authority;
  if (!ParseTarget(req, authority) || (authority && authority->empty())) {
    reply = PlainReply(400, "400 Bad Request");
    return false;
  }
  // A target in absolute form names its host itself, whatever the Host field says.
  if (authority) req.headers.Set("Host", *authority);

  // An HTTP/1.0 client cannot know 100 Continue: its Expect is ignored.
  bool expect_continue = head.version() >= 11 && beast::iequals(head[http::field::expect], "100-continue");
  std::optional<Clock::time_point> body_started;
  uint64_t body_bytes = 0;
  bool too_slow = false;
  Error body_error;
  req.body = [&](char* buf, size_t cap) -> Result<size_t> {
    if (body_error) return body_error;
    if (parser->is_done() || cap == 0) return size_t{0};
    if (expect_continue) {
      expect_continue = false;
      http::response<http::empty_body> cont{http::status::continue_, 11};
      WorkerStream stream{*this, Clock::now() + to.write};
      error_code ignored;
      http::write(stream, cont, ignored);
    }
    if (!body_started) {
      body_started = Clock::now();
      // A body beyond what the buffer holds is read in large pieces. A small one, most often
      // in the buffer with its head, takes no larger buffer, which freeing would hand back
      // to the system at once.
      const auto left = parser->content_length_remaining();
      if (!left || *left > buffer.capacity()) buffer.reserve(kBodyReadSize);
    }
    for (;;) {
      parser->get().body().data = buf;
      parser->get().body().size = cap;
      parser->get().body().more = true;
      // The moment the body's average falls under the minimum rate if nothing more comes.
      auto rate_end = *body_started + std::max<std::chrono::milliseconds>(
                                          to.body_rate_after, std::chrono::milliseconds(body_bytes * 1000 / std::max<size_t>(1, to.body_min_rate)));
      auto other_end = std::min(Clock::now() + to.body_read, *body_started + to.body_total);
      WorkerStream stream{*this, std::min(rate_end, other_end)};
      error_code e;
      try {
        http::read_some(stream, buffer, *parser, e);
      } catch (const std::length_error&) {
        e = http::error::header_limit;  // a trailer field beyond what a field holds
      }
      size_t n = cap - parser->get().body().size;
      body_bytes += n;
      if (e && e != http::error::need_buffer) {
        too_slow = e == beast::error::timeout && rate_end <= other_end && Clock::now() >= rate_end &&
                   !listener.closing;
        body_error = Error::New(too_slow                                 ? "http: request body too slow"
                                : e == beast::error::timeout             ? "i/o timeout"
                                : e == http::error::header_limit         ? "http: request trailer too large"
                                : (e == net::error::eof || e == http::error::partial_message)
                                    ? "unexpected EOF"
                                    : ErrorText(e));
        if (n == 0) return body_error;
        return n;
      }
      if (n > 0 || parser->is_done()) return n;
    }
  };

  router::ResponseRecorder recorder;
  listener.handler(recorder, req);
  if (too_slow) {
    // The client holds a connection it does not use: it is told, and the connection ends.
    reply = PlainReply(408, "408 Request Timeout");
    return false;
  }
  const router::Response* made = &recorder.response();
  router::Response refused;
  if (const std::string* name = UnsafeHeader(made->headers)) {
    logging::Error("{server} http: the reply to %s %s has a line break or NUL in its header %s; "
                  "500 sent instead",
                  req.method, LogText(req.path), LogText(*name));
    refused = RefusedReply();
    made = &refused;
  }
  int status = made->status == 0 ? 200 : made->status;
  reply = {static_cast<http::status>(status), head.version()};
  for (const auto& [name, value] : made->headers.fields()) reply.insert(name, value);
  if (!reply.count(http::field::date)) reply.set(http::field::date, HttpDate());
  if (BodyAllowed(status)) {
    reply.content_length(made->body.size());
    if (req.method != "HEAD") reply.body() = made->body;
  }
  // A body the handler left unread would be taken for the next request: close instead.
  return head.keep_alive() && parser->is_done() && !body_error && !close_after;
}

bool Connection::MakeReply() {
  const bool keep_alive = Respond() && !listener.closing;
  reply.keep_alive(keep_alive);
  if (keep_alive) reply.set(http::field::keep_alive, KeepAliveText(listener.options.timeouts.idle));
  return keep_alive;
}

bool Connection::Serve(bool park) {
  auto self = shared_from_this();
  bool keep_alive = false;
  error_code written;
  try {
    Next next = Next::kToLoop;
    do {
      keep_alive = MakeReply();
      const auto now = Clock::now();
      WorkerStream stream{*this, now + listener.options.timeouts.write, now};
      http::write(stream, reply, written);
      reply = {};
      if (written || !keep_alive) break;
      BeginHead();
      if (park) {
        // Only a next request sent with the last is taken now; the thread waits for the rest
        // together with new connections.
        next = BufferedNext();
        if (next == Next::kWait) {
          parked_until = Clock::now() + kNextRequestWait;
          return true;
        }
      } else {
        next = NextHead();
      }
      if (next == Next::kClientLeft) {
        EndOnWorker();
        return false;
      }
    } while (next == Next::kHead);
  } catch (const std::exception& e) {
    std::string what = e.what();
    net::post(loop.ioc, [self, what] {
      if (self->BackOnLoop()) self->Fail(what);
    });
    return false;
  }
  net::post(loop.ioc, [self, written, keep_alive] {
    if (self->BackOnLoop()) self->Replied(written, keep_alive);
  });
  return false;
}

void Connection::SendPlain(int status, const std::string& text) {
  SetServing(true);
  reply = PlainReply(status, text);
  WriteOnLoop(false);
}

void Connection::WriteOnLoop(bool keep_alive) {
  keep_after_write = keep_alive;
  writing.emplace(reply);
  const auto now = Clock::now();
  write_deadline = now + listener.options.timeouts.write;
  if (listener.closing) write_deadline = std::min(write_deadline, listener.StopBound(now));
  At(write_deadline, [this] { Close(); });
  ContinueWrite();
}

void Connection::ContinueWrite() {
  while (!writing->is_done()) {
    error_code ec;
    iovec parts[kMostWriteParts];
    msghdr message{};
    message.msg_iov = parts;
    writing->next(ec, [&](error_code&, const auto& buffers) { message.msg_iovlen = ToParts(buffers, parts); });
    if (ec) return Close();
    ssize_t n = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      socket.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code ec) {
        if (self->closed) return;
        if (ec) return self->Close();
        self->ContinueWrite();
      });
      return;
    }
    if (n < 0) return Close();
    writing->consume(static_cast<size_t>(n));
  }
  writing.reset();
  reply = {};
  if (keep_after_write) BeginHead();
  // Posted, not called: a client that sent many requests at once is not answered by recursion.
  net::post(loop.ioc, [self = shared_from_this()] { self->Replied({}, self->keep_after_write); });
}

void Connection::Replied(error_code ec, bool keep_alive) {
  work.reset();
  if (closed) return;
  if (ec) return Close();
  if (!keep_alive || listener.closing) return Linger();
  if (buffer.size() == 0) buffer.shrink_to_fit();  // a waiting connection holds no buffer
  SetServing(false);
  WaitForHead();
}

bool Connection::TakeOffBooks(bool free_slot) {
  if (closed) return false;
  closed = true;
  work.reset();
  ++deadline_id;
  timer.cancel();
  error_code ignored;
  socket.cancel(ignored);
  loop.Remove(this, free_slot);
  return true;
}

void Connection::Linger() {
  if (TakeOffBooks()) loop.Linger(std::move(socket));
}

void Connection::Evict() {
  if (TakeOffBooks(false)) loop.Linger(std::move(socket));
}

void Connection::Close() {
  if (!TakeOffBooks()) return;
  error_code ec;
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

void Connection::Fail(const std::string& what) {
  listener.LogFailure("panic serving the connection from " + remote + ": " + what);
  Close();
}

Error Listener::Listen() {
  Result<tcp::endpoint> ep = ResolveListen(address);
  if (!ep.ok()) return ep.error();
  error_code ec;
  std::string prefix = "listen tcp " + address + ": ";
  tcp::acceptor acceptor(loops.front()->ioc);
  acceptor.open(ep->protocol(), ec);
  if (ec) return Error::New(prefix + "socket: " + ErrorText(ec));
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (ep->address().is_v6() && ep->address().is_unspecified()) acceptor.set_option(net::ip::v6_only(false), ec);
  acceptor.bind(*ep, ec);
  if (ec) {
    acceptor.close();
    return Error::New(prefix + "bind: " + ErrorText(ec));
  }
  acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor.close();
    return Error::New(prefix + "listen: " + ErrorText(ec));
  }
  stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) {
    acceptor.close();
    return Error::New(prefix + "eventfd: " + ErrnoText(errno));
  }
  // Non-blocking: of the threads woken for a connection, those that find none wait again.
  acceptor.non_blocking(true, ec);
  bound = acceptor.local_endpoint(ec);
  listen_fd = acceptor.release(ec);
  if (Error err = OpenAcceptWaits()) {
    for (int fd : accept_waits) ::close(fd);
    accept_waits.clear();
    ::close(listen_fd);
    listen_fd = -1;
    return Error::New(prefix + err.message());
  }
  // The limit in force now: the service raised it to the hard limit before it started serving.
  rlimit files{};
  size_t limit = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    limit = files.rlim_cur == RLIM_INFINITY ? kMostConnections : std::min<size_t>(files.rlim_cur, kMostConnections);
  }
  const DescriptorShares shares = ShareDescriptors(limit, kOwnFiles + kFilesPerLoop * loops.size(), options.max_connections);
  connection_bound = shares.connections;
  drain_bound = shares.draining;
  logging::Info("{server} http: at most %d connections open and %d requests answered on worker threads at once",
                static_cast<int>(connection_bound), static_cast<int>(std::max<size_t>(1, options.max_requests)));
  return {};
}

Error Listener::Run() {
  for (size_t i = 1; i < loops.size(); ++i) {
    Loop& loop = *loops[i];
    try {
      loop.thread = std::thread([&loop] { loop.Run(); });
    } catch (const std::system_error& e) {
      // No thread for it: the loops started serve alone.
      logging::Warn("{server} http: serving on %d event loops, cannot start more: %v", static_cast<int>(i),
                    LogText(e.what()));
      loops.resize(i);
      break;
    }
  }
  // Told once every thread that serves has started.
  if (!StartAcceptors()) {
    BeginShutdown();
  } else if (options.on_listen) {
    options.on_listen(EndpointText(bound));
  }
  loops.front()->Run();
  for (size_t i = 1; i < loops.size(); ++i) loops[i]->thread.join();
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [this] { return acceptors == 0; });
  }
  for (int fd : accept_waits) ::close(fd);
  accept_waits.clear();
  ::close(listen_fd);
  listen_fd = -1;
  return failure ? failure : Error::New(kServerClosed);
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

void Loop::Run() {
  for (;;) {
    try {
      ioc.run();
      return;
    } catch (const std::exception& e) {
      listener.LogFailure(std::string("panic in the event loop: ") + e.what());  // run() may be called again
    }
  }
}

Clock::time_point Listener::StopBound(Clock::time_point grace_from) const {
  Clock::time_point end = stop_grace_end;
  if (grace_from != Clock::time_point::min()) end = std::max(end, grace_from + options.timeouts.stop_grace);
  return end;
}

bool Listener::WaitFor(int fd, short events, Clock::time_point deadline, Clock::time_point grace_from) {
  for (;;) {
    const bool stopping = closing;
    const Clock::time_point until = stopping ? std::min(deadline, StopBound(grace_from)) : deadline;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now());
    if (left <= std::chrono::nanoseconds::zero()) return false;
    pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    timespec wait{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
    int ready = ::ppoll(fds, stopping ? 1 : 2, &wait, nullptr);
    if (ready < 0 && errno != EINTR) return true;  // the next call on the socket tells what failed
    if (ready > 0 && fds[0].revents != 0) return true;
    // Timed out, or Stop began: the deadline is looked at again.
  }
}

void Listener::BeginShutdown() {
  if (closing) return;
  stop_grace_end = Clock::now() + options.timeouts.stop_grace;
  closing = true;
  uint64_t one = 1;
  if (::write(stop_fd, &one, sizeof one) < 0) {
    // Only a full counter fails, and then it is readable already.
  }
  // Wakes the threads blocked accepting, which end; the listener closes once they have.
  ::shutdown(listen_fd, SHUT_RD);
  loops.front()->BeginShutdown();
  for (size_t i = 1; i < loops.size(); ++i) {
    net::post(loops[i]->ioc, [&loop = *loops[i]] { loop.BeginShutdown(); });
  }
}

void Loop::BeginShutdown() {
  keep.reset();
  // Connections waiting for a request close now; one making a reply sends it, then closes.
  std::vector<std::shared_ptr<Connection>> idle, writing;
  {
    std::lock_guard lock(books);
    for (Connection* c : connections) {
      if (!c->serving) idle.push_back(c->shared_from_this());
      if (c->writing) writing.push_back(c->shared_from_this());
    }
  }
  for (const auto& c : idle) c->Linger();
  const Clock::time_point grace_end = listener.stop_grace_end;
  for (const auto& c : writing) {
    if (c->write_deadline > grace_end) c->At(grace_end, [c = c.get()] { c->Close(); });
  }
}

Loop& Listener::FewestHeld() const {
  Loop* fewest = loops.front().get();
  for (const auto& loop : loops) {
    if (loop->held < fewest->held) fewest = loop.get();
  }
  return *fewest;
}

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
  // Watches a connection left parked for one wake (`again`: it is watched already); else it
  // goes to its loop.
  void Park(std::shared_ptr<Connection> conn, bool again = false);
  // The parked connection, watched no more, waits for its request on its loop.
  void Unpark();
  // After a wake: what came for the parked connection, which stays unless it is answered, its
  // client leaves or its time is up. A whole head goes to a worker when `connection_waits`: the
  // new connection woke this thread alone, and it takes that one.
  void TendParked(bool readable, bool connection_waits);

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
    bool connection_waits = false, parked_readable = false;
    for (int i = 0; i < count; ++i) {
      if (ready[i].data.fd == listener_.listen_fd) connection_waits = true;
      if (parked_ && ready[i].data.fd == parked_->fd) parked_readable = true;
    }
    // The parked connection first: a client that closed it and connected again is met once.
    if (parked_) TendParked(parked_readable, connection_waits);
    if (!connection_waits) continue;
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
    if (std::shared_ptr<Connection> conn = listener_.TakeAccepted(fd, from, slot, index_)) Park(std::move(conn));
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
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(parked_->parked_until - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

void AcceptingThread::Park(std::shared_ptr<Connection> conn, bool again) {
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

void AcceptingThread::TendParked(bool readable, bool connection_waits) {
  const Connection::Next next = parked_->WhileParked(readable);
  if (next == Connection::Next::kWait) {
    // Part of a head came, which spent its one wake: watched for one more.
    if (readable) Park(std::exchange(parked_, nullptr), true);
    return;
  }
  if (next == Connection::Next::kToLoop) return Unpark();
  std::shared_ptr<Connection> conn = std::exchange(parked_, nullptr);
  if (next == Connection::Next::kClientLeft) {
    // Its one wake is spent, so it is watched no more; closing unregisters it.
    return conn->EndOnWorker();
  }
  try {
    if (connection_waits) {
      ::epoll_ctl(wait_fd_, EPOLL_CTL_DEL, conn->fd, nullptr);
      if (!conn->ToWorker()) conn->EndOnWorker();
    } else if (conn->AnswerOnAcceptingThread(index_)) {
      Park(std::move(conn), true);  // still watched, its one wake spent
    }
    // Else handed on or ended: its socket, now another thread's, stays in this set with its wake
    // spent, so nothing of it wakes this thread, and it leaves the set when it closes.
  } catch (const std::exception& e) {
    if (conn && !conn->closed) conn->EndOnWorker();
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
  pollfd stop{stop_fd, POLLIN, 0};
  ::poll(&stop, 1, static_cast<int>(backoff.count()));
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
    conn->serving = true;  // by this thread, until it hands the connection on
    conn->work.emplace(std::move(work));
    to.Admit(conn.get());
    conn->BeginHead();
    if (conn->ServeAccepted(thread)) return conn;
  } catch (const std::exception& e) {
    if (conn && !conn->closed) conn->EndOnWorker();
    LogFailure(std::string("panic accepting a connection: ") + e.what());
  }
  return nullptr;
}

bool Listener::TryOpen() {
  size_t now = open;
  while (now < connection_bound) {
    if (open.compare_exchange_weak(now, now + 1)) return true;
  }
  return false;
}

Loop* Listener::NextToMakeRoom(size_t from, size_t first) const {
  for (size_t i = (from + 1) % loops.size(); i != first; i = (i + 1) % loops.size()) {
    if (loops[i]->waiting > 0) return loops[i].get();
  }
  return nullptr;
}

void Loop::Take(Accepted accepted, size_t first) {
  --held;  // here now: counted again as a connection
  if (listener.closing) return Linger(std::move(accepted.socket));
  bool slot = listener.TryOpen();
  try {
    if (!slot) {
      Connection* longest = LongestWaiting();
      Loop* next = longest == nullptr ? listener.NextToMakeRoom(index, first) : nullptr;
      if (next != nullptr) {
        // None here can make room: the next loop tries, with the socket on its own loop.
        error_code ec;
        const int handle = accepted.socket.release(ec);
        if (ec) return;  // closed with the socket
        tcp::socket moved(next->ioc);
        moved.assign(accepted.from.protocol(), handle, ec);
        if (ec) {
          ::close(handle);
          return;
        }
        ++next->held;
        accepted.socket = std::move(moved);
        net::post(next->ioc, [next, accepted = std::move(accepted), first]() mutable {
          next->Take(std::move(accepted), first);
        });
        return;
      }
      if (longest == nullptr) return Refuse(std::move(accepted));
      // One that has not sent a whole request makes room: nothing it asked for is dropped.
      long held_back = 0;
      if (listener.busy_log.Allow(Clock::now(), held_back)) {
        logging::Warn("{server} http: %d connections open, the most served at once: the connection from %v, "
                     "waiting longest for a request, is closed for a new one%v",
                     static_cast<int>(listener.open.load()), longest->remote, HeldBackText(held_back));
      }
      auto keep_alive_until_evicted = longest->shared_from_this();
      longest->Evict();
      slot = true;
    }
    auto conn = std::make_shared<Connection>(*this, std::move(accepted));
    slot = false;  // the connection's now: it frees the slot when it ends
    Admit(conn.get());
    conn->BeginHead();
    conn->WaitForHead();
  } catch (const std::exception& e) {
    if (slot) --listener.open;
    listener.LogFailure(std::string("panic accepting a connection: ") + e.what());
  }
}

Connection* Loop::LongestWaiting() const {
  const Clock::time_point waited_from = Clock::now() - listener.options.timeouts.evictable_after;
  // Those whose request is arriving are passed over; a few, so that a flood costs no long search.
  std::array<const Connection*, 8> passed{};
  size_t passed_count = 0;
  // Only the loop takes waiting connections off the books: the one found stays after the unlock.
  std::lock_guard lock(books);
  for (;;) {
    Connection* longest = nullptr;
    for (Connection* c : connections) {
      if (c->serving || c->waiting_since > waited_from) continue;
      if (std::find(passed.begin(), passed.begin() + passed_count, c) != passed.begin() + passed_count) continue;
      if (longest == nullptr || c->waiting_since < longest->waiting_since) longest = c;
    }
    if (longest == nullptr || !longest->RequestBytesWaiting()) return longest;
    if (passed_count == passed.size()) return nullptr;
    passed[passed_count++] = longest;
  }
}

void Loop::Admit(Connection* c) {
  {
    std::lock_guard lock(books);
    connections.insert(c);
  }
  ++held;
  if (!c->serving) ++waiting;
}

void Loop::Remove(Connection* c, bool free_slot) {
  std::lock_guard lock(books);
  if (connections.erase(c) > 0) {
    if (!c->serving) --waiting;
    --held;
  }
  if (free_slot) --listener.open;
}

void Loop::Refuse(Accepted accepted) {
  error_code ec;
  long held_back = 0;
  if (listener.busy_log.Allow(Clock::now(), held_back)) {
    logging::Warn("{server} http: %d connections open, the most served at once: the connection from %v "
                 "is answered 503%v",
                 static_cast<int>(listener.open.load()), EndpointText(accepted.from), HeldBackText(held_back));
  }
  accepted.socket.non_blocking(true, ec);
  accepted.socket.write_some(net::buffer(BusyReply()), ec);
  Linger(std::move(accepted.socket));
}

void Loop::Linger(tcp::socket s) {
  error_code ec;
  s.shutdown(tcp::socket::shutdown_send, ec);
  if (ec || listener.lingering++ >= listener.drain_bound) {
    // No room to wait: what has come is dropped now, so the close sends the reply, not a reset.
    if (!ec) --listener.lingering;
    ReadOut(s.native_handle());
    s.close(ec);
    return;
  }
  auto l = std::make_shared<Lingering>(std::move(s));
  l->timer.expires_after(kLinger);
  l->timer.async_wait([l](error_code e) {
    if (e) return;
    ReadOut(l->socket.native_handle());
    error_code ignored;
    l->socket.close(ignored);
  });
  Drain(l);
}

void Loop::Drain(const std::shared_ptr<Lingering>& l) {
  l->socket.async_read_some(net::buffer(discard), [this, l](error_code ec, size_t) {
    if (!ec) return Drain(l);
    l->timer.cancel();
    error_code ignored;
    l->socket.close(ignored);
    --listener.lingering;
  });
}

void Listener::LogFailure(const std::string& what) {
  long held_back = 0;
  if (failure_log.Allow(Clock::now(), held_back)) {
    logging::Error("{server} http: %v%v", LogText(what), HeldBackText(held_back));
  }
}

}  // namespace

std::string ListenAddress(std::string_view ip, std::string_view port) {
  if (ip.find(':') != std::string_view::npos) return "[" + std::string(ip) + "]:" + std::string(port);
  return std::string(ip) + ":" + std::string(port);
}

struct Server::Impl : Listener {
  using Listener::Listener;
  std::atomic<bool> started{false};
};

Server::Server(router::Handler handler, Options options) {
  ListenSettings live = options.settings ? options.settings() : ListenSettings{};
  address_ = ListenAddress(live.Ip, live.Port);
  impl_ = std::make_unique<Impl>(std::move(handler), std::move(options), address_);
}

Server::~Server() { Stop(); }

std::unique_ptr<Server> NewServer(router::Handler handler, Options options) {
  return std::unique_ptr<Server>(new Server(std::move(handler), std::move(options)));
}

Error Server::Start() {
  Impl& im = *impl_;
  if (im.started.exchange(true)) return Error::New("http: Server already started");
  logging::Info("{server} service: %v v.%v %v", im.options.name, im.options.version, im.options.build_time);
  ListenSettings live = im.options.settings ? im.options.settings() : ListenSettings{};
  logging::Info("{server} server master started at pid %d, listening on %v", static_cast<int>(getpid()),
               ListenAddress(live.Ip, live.Port));
  Error err;
  {
    std::unique_lock lock(im.mu);
    if (im.stopped) {
      err = Error::New(kServerClosed);
    } else {
      err = im.Listen();
      im.running = !err;
    }
  }
  if (!err) {
    err = im.Run();
    std::lock_guard lock(im.mu);
    im.running = false;
    im.cv.notify_all();
  }
  logging::Error("{server} %v", LogText(err.message()));
  logging::Debug("{server} commencing server shutdown...");
  logging::Debug("{server} stopped");
  return err;
}

void Server::Stop() {
  Impl& im = *impl_;
  {
    std::unique_lock lock(im.mu);
    if (!im.stopped) {
      im.stopped = true;
      if (im.running) net::post(im.loops.front()->ioc, [&im] { im.BeginShutdown(); });
    }
    im.cv.wait(lock, [&im] { return !im.running; });
  }
  im.workers.Shutdown();
}

}  // namespace verolin::server
