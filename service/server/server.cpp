// The one translation unit that includes Boost.Beast.

#include "service/server/server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <future>
#include <unordered_set>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "common/errno_text.h"
#include "common/gofmt.h"
#include "common/header_text.h"
#include "common/log_text.h"
#include "logging/applog.h"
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
// before handing it back to the loop: a client that asks again at once is served without two
// thread hand-offs, and an idle connection holds no thread for longer than this.
constexpr int kNextRequestWaitMs = 2;
// What a worker reads at once while waiting for the next request's head.
constexpr size_t kHeadReadSize = 4096;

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

// Fills path and query from the request target; false when the target is not a URI we take.
bool ParseTarget(router::Request& r) {
  std::string_view t = r.target;
  size_t q = t.find('?');
  std::string_view path = t.substr(0, q);
  if (q != std::string_view::npos) r.raw_query = std::string(t.substr(q + 1));
  if (path.empty() || path[0] != '/') {
    // Absolute form: scheme://authority/path.
    size_t scheme = path.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return false;
    size_t slash = path.find('/', scheme + 3);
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

// The reply to a connection beyond the bound; small enough for any new socket's buffer.
const std::string& BusyReply() {
  static const std::string reply = [] {
    std::string body = "503 Service Unavailable\n";
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
           "Connection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }();
  return reply;
}

http::response<ReplyBody> PlainReply(int status, const std::string& text) {
  http::response<ReplyBody> res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::connection, "close");
  res.body() = text;
  res.prepare_payload();
  return res;
}

class Listener;

// One accepted connection. Its socket and deadline timer belong to the listener's event loop,
// which reads request heads. A request is answered on a worker thread, which reads the body and
// writes the reply itself and has the loop wait when the socket has no data or no room; it also
// serves a next request that comes at once, and hands the connection back to the loop otherwise.
struct Connection : std::enable_shared_from_this<Connection> {
  Connection(Listener& listener, tcp::socket s);
  ~Connection();

  // On the loop: starts `op(done)` with a deadline; `then(ec)` runs on the loop when it ends,
  // with beast::error::timeout when the deadline came first. The deadline cancels the operation
  // but leaves the socket open, so a reply can still be written after a body read timed out.
  template <typename Op, typename Then>
  void Timed(Clock::time_point deadline, Op op, Then then);
  // On a worker: Timed on the loop, waited for.
  template <typename Op>
  error_code Await(Clock::time_point deadline, Op op);

  // A fresh parser for the next request's head.
  void NewParser();
  void ReadHead();
  void OnHead(error_code ec);
  // The checks of a parsed head beyond the parser's own; sets close_after when it passes.
  HeadCheck CheckParsedHead();
  // On a worker, after a reply on a kept connection: waits a moment for the next request and
  // parses its head when it comes whole and passes the checks; false leaves it to the loop.
  bool NextHead();
  // On a worker: the reply to the request whose head was read; whether to keep the connection.
  bool Respond();
  // On a worker: Respond, and the reply written.
  void Serve();
  // A reply of the loop's own, after which the connection closes.
  void SendPlain(int status, const std::string& text);
  // On the loop, once a reply is written (or failed): the next request, or the end.
  void Replied(error_code ec, bool keep_alive);
  // After a reply that ends the connection: the socket drains what the client still sends.
  void Linger();
  void Close();
  // Marks the connection closed and takes it off the books; false when it already was.
  bool TakeOffBooks();
  void Fail(const std::string& what);

  Listener& listener;
  tcp::socket socket;
  net::steady_timer timer;
  std::string remote;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::buffer_body>> parser;
  http::response<ReplyBody> reply;
  Clock::time_point head_deadline;
  bool close_after = false;  // the head asked for the connection to end after this request
  // Loop only: a request is being answered or its reply written (Stop lets it finish).
  bool serving = false;
  // Loop only: the socket is closed or lingering, and the connection off the books.
  bool closed = false;
  // Loop only: tells the deadline of the running operation from the ones before it.
  unsigned deadline_id = 0;
  bool timed_out = false;
  // Keeps the loop running while a worker answers.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
};

// The connection's socket as a blocking stream for a worker: it reads what has come in and
// writes what the socket takes without the loop, and has the loop wait for data or room, until
// `deadline`.
struct WorkerStream {
  Connection& conn;
  Clock::time_point deadline;

  template <typename MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, error_code& ec) {
    net::mutable_buffer into = *net::buffer_sequence_begin(buffers);
    ssize_t n = ::recv(conn.socket.native_handle(), into.data(), into.size(), MSG_DONTWAIT);
    if (n == 0) ec = net::error::eof;
    if (n == 0 || Finished(n, ec)) return n > 0 ? static_cast<std::size_t>(n) : 0;
    return Wait([&](auto done) { conn.socket.async_read_some(into, std::move(done)); }, ec);
  }

  template <typename ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers, error_code& ec) {
    iovec parts[16];
    size_t count = 0;
    for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers) && count < 16; ++it) {
      net::const_buffer part = *it;
      parts[count++] = {const_cast<void*>(part.data()), part.size()};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    ssize_t n = ::sendmsg(conn.socket.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (Finished(n, ec)) return n > 0 ? static_cast<std::size_t>(n) : 0;
    return Wait([&](auto done) { conn.socket.async_write_some(buffers, std::move(done)); }, ec);
  }

  // Declared for beast's stream traits only; never called.
  template <typename MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers);
  template <typename ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers);

 private:
  // Whether a call returning `n` is over: done, or failed for good (`ec` set); false when the
  // socket had nothing or no room just now.
  static bool Finished(ssize_t n, error_code& ec) {
    if (n >= 0) {
      ec = {};
      return true;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
    ec.assign(errno, boost::system::system_category());
    return true;
  }

  // The loop runs `start(done)`, an operation on the socket, and this waits for it.
  template <typename Start>
  std::size_t Wait(Start start, error_code& ec) {
    std::size_t transferred = 0;
    ec = conn.Await(deadline, [&](auto done) {
      start([&transferred, done = std::move(done)](error_code e, std::size_t n) mutable {
        transferred = n;
        done(e, n);
      });
    });
    return transferred;
  }
};

// A socket closed after its reply: it reads and drops what still comes for a short while, so
// that closing with unread bytes does not reset the connection before the client read the reply.
struct Lingering {
  explicit Lingering(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
  tcp::socket socket;
  net::steady_timer timer;
};

class Listener {
 public:
  Listener(router::Handler handler, Options options, std::string address)
      : handler(std::move(handler)),
        options(std::move(options)),
        address(std::move(address)),
        workers(this->options.max_connections, kWorkerIdle, this->options.start_thread) {}

  Error Listen();
  // Serves on the calling thread until Stop or a broken listener; the failure that ended it.
  Error Run();
  // On the loop: closes the listener and the connections waiting for a request.
  void BeginShutdown();
  void Accept();
  void OnAccept(error_code ec, tcp::socket s);
  void Refuse(tcp::socket s);
  void Linger(tcp::socket s);
  void Drain(const std::shared_ptr<Lingering>& l);
  // An error line for a failure that ended one connection (or one turn of the loop).
  void LogFailure(const std::string& what);

  router::Handler handler;
  Options options;
  const std::string address;

  net::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  // Loop only:
  net::steady_timer accept_retry{ioc};
  std::chrono::milliseconds accept_backoff{0};
  std::unordered_set<Connection*> connections;
  size_t lingering = 0;
  std::atomic<bool> closing{false};  // set on the loop, read by workers too
  Error failure;  // what ended accepting, other than Stop
  char discard[4096];

  WorkerPool workers;
  LogLimiter accept_log, busy_log, failure_log;

  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;  // guarded by mu
  bool running = false;  // guarded by mu: Run is serving
};

Connection::Connection(Listener& l, tcp::socket s) : listener(l), socket(std::move(s)), timer(l.ioc) {
  error_code ec;
  remote = EndpointText(socket.remote_endpoint(ec));
}

// Only the loop can drop the last reference to a connection that is not closed (a handler that
// threw before it could close it); take it off the books there.
Connection::~Connection() {
  if (!closed) listener.connections.erase(this);
}

template <typename Op, typename Then>
void Connection::Timed(Clock::time_point deadline, Op op, Then then) {
  auto self = shared_from_this();
  unsigned id = ++deadline_id;
  timed_out = false;
  timer.expires_at(deadline);
  timer.async_wait([self, id](error_code ec) {
    if (ec || id != self->deadline_id) return;
    self->timed_out = true;
    error_code ignored;
    self->socket.cancel(ignored);
  });
  op([self, then = std::move(then)](error_code ec, std::size_t) mutable {
    self->timer.cancel();
    if (self->timed_out) ec = beast::error::timeout;
    try {
      then(ec);
    } catch (const std::exception& e) {
      self->Fail(e.what());
    }
  });
}

template <typename Op>
error_code Connection::Await(Clock::time_point deadline, Op op) {
  auto result = std::make_shared<std::promise<error_code>>();
  std::future<error_code> ended = result->get_future();
  net::post(listener.ioc, [self = shared_from_this(), deadline, op, result]() mutable {
    self->Timed(deadline, std::move(op), [result](error_code ec) { result->set_value(ec); });
  });
  return ended.get();
}

void Connection::NewParser() {
  parser.emplace();
  parser->header_limit(kMaxHeaderBytes);
  parser->body_limit(std::numeric_limits<std::uint64_t>::max());
}

void Connection::ReadHead() {
  if (listener.closing) return Close();
  NewParser();
  Timed(
      head_deadline, [this](auto done) { http::async_read_header(socket, buffer, *parser, std::move(done)); },
      [this](error_code ec) { OnHead(ec); });
}

void Connection::OnHead(error_code ec) {
  if (closed) return;
  if (ec == http::error::header_limit) return SendPlain(431, "431 Request Header Fields Too Large");
  if (ec == beast::error::timeout || ec == net::error::eof || ec == net::error::operation_aborted ||
      ec == net::error::connection_reset || ec == http::error::end_of_stream) {
    return Close();
  }
  if (ec) return SendPlain(400, "400 Bad Request");
  HeadCheck check = CheckParsedHead();
  if (check.status != 0) return SendPlain(check.status, check.reply);
  serving = true;
  work.emplace(listener.ioc.get_executor());
  if (Error err = listener.workers.Run([self = shared_from_this()] { self->Serve(); })) {
    long held_back = 0;
    if (listener.failure_log.Allow(Clock::now(), held_back)) {
      logging::Error("{server} http: cannot start a thread for the connection from %v, closing it: %v%v", remote,
                    LogText(err.message()), HeldBackText(held_back));
    }
    Close();
  }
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

bool Connection::NextHead() {
  NewParser();
  const int fd = socket.native_handle();
  for (;;) {
    if (buffer.size() > 0) {
      error_code ec;
      size_t used = parser->put(buffer.data(), ec);
      if (ec != http::error::need_more) {
        // A head the loop would refuse is left in the buffer for the loop to parse and answer.
        if (ec || !parser->is_header_done() || CheckParsedHead().status != 0 || listener.closing) return false;
        buffer.consume(used);
        return true;
      }
    }
    if (listener.closing) return false;
    pollfd wanted{fd, POLLIN, 0};
    if (::poll(&wanted, 1, kNextRequestWaitMs) <= 0) return false;
    ssize_t n = ::recv(fd, buffer.prepare(kHeadReadSize).data(), kHeadReadSize, MSG_DONTWAIT);
    if (n <= 0) return false;  // the end (the loop sees it too), a failure, or nothing after all
    buffer.commit(static_cast<size_t>(n));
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
  if (!ParseTarget(req)) {
    reply = PlainReply(400, "400 Bad Request");
    return false;
  }

  bool expect_continue = beast::iequals(head[http::field::expect], "100-continue");
  std::optional<Clock::time_point> body_deadline;
  Error body_error;
  req.body = [&](char* buf, size_t cap) -> Result<size_t> {
    if (body_error) return body_error;
    if (parser->is_done() || cap == 0) return size_t{0};
    if (expect_continue) {
      expect_continue = false;
      http::response<http::empty_body> cont{http::status::continue_, 11};
      Await(Clock::now() + to.write, [&](auto done) { http::async_write(socket, cont, std::move(done)); });
    }
    if (!body_deadline) {
      body_deadline = Clock::now() + to.body_total;
      buffer.reserve(kBodyReadSize);
    }
    for (;;) {
      parser->get().body().data = buf;
      parser->get().body().size = cap;
      parser->get().body().more = true;
      WorkerStream stream{*this, std::min(Clock::now() + to.body_read, *body_deadline)};
      error_code e;
      http::read_some(stream, buffer, *parser, e);
      size_t n = cap - parser->get().body().size;
      if (e && e != http::error::need_buffer) {
        body_error = Error::New(e == beast::error::timeout ? "i/o timeout"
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

void Connection::Serve() {
  auto self = shared_from_this();
  bool keep_alive = false;
  error_code written;
  try {
    do {
      keep_alive = Respond() && !listener.closing;
      reply.keep_alive(keep_alive);
      WorkerStream stream{*this, Clock::now() + listener.options.timeouts.write};
      http::write(stream, reply, written);
      reply = {};
      head_deadline = Clock::now() + listener.options.timeouts.head;
    } while (!written && keep_alive && NextHead());
  } catch (const std::exception& e) {
    std::string what = e.what();
    net::post(listener.ioc, [self, what] { self->Fail(what); });
    return;
  }
  net::post(listener.ioc, [self, written, keep_alive] { self->Replied(written, keep_alive); });
}

void Connection::SendPlain(int status, const std::string& text) {
  serving = true;
  reply = PlainReply(status, text);
  Timed(
      Clock::now() + listener.options.timeouts.write,
      [this](auto done) { http::async_write(socket, reply, std::move(done)); },
      [this](error_code ec) { Replied(ec, false); });
}

void Connection::Replied(error_code ec, bool keep_alive) {
  work.reset();
  if (closed) return;
  if (ec) return Close();
  if (!keep_alive || listener.closing) return Linger();
  if (buffer.size() == 0) buffer.shrink_to_fit();  // a waiting connection holds no buffer
  serving = false;
  ReadHead();
}

bool Connection::TakeOffBooks() {
  if (closed) return false;
  closed = true;
  work.reset();
  timer.cancel();
  listener.connections.erase(this);
  return true;
}

void Connection::Linger() {
  if (TakeOffBooks()) listener.Linger(std::move(socket));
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
  return {};
}

Error Listener::Run() {
  Accept();
  for (;;) {
    try {
      ioc.run();
      break;
    } catch (const std::exception& e) {
      LogFailure(std::string("panic in the event loop: ") + e.what());  // run() may be called again
    }
  }
  return failure ? failure : Error::New(kServerClosed);
}

void Listener::BeginShutdown() {
  if (closing) return;
  closing = true;
  error_code ec;
  acceptor.close(ec);
  accept_retry.cancel();
  // Connections waiting for a request close now; one making a reply sends it, then closes.
  std::vector<std::shared_ptr<Connection>> waiting;
  for (Connection* c : connections) {
    if (!c->serving) waiting.push_back(c->shared_from_this());
  }
  for (const auto& c : waiting) c->Close();
}

void Listener::Accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket s) { OnAccept(ec, std::move(s)); });
}

void Listener::OnAccept(error_code ec, tcp::socket s) {
  if (closing) return;
  if (ec == net::error::bad_descriptor || ec == net::error::invalid_argument || ec == net::error::not_socket) {
    failure = Error::New("accept tcp " + address + ": " + ErrorText(ec));
    return BeginShutdown();
  }
  if (ec) {
    // Out of descriptors or memory, or a connection that failed on its way in: the listener
    // stays, and tries again after a pause that grows while the failures last.
    accept_backoff = std::min(std::max(accept_backoff * 2, std::chrono::milliseconds(5)), std::chrono::milliseconds(1000));
    long held_back = 0;
    if (accept_log.Allow(Clock::now(), held_back)) {
      logging::Error("{server} http: Accept error: %v; retrying in %v%v", LogText(ErrorText(ec)),
                    FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(accept_backoff)),
                    HeldBackText(held_back));
    }
    accept_retry.expires_after(accept_backoff);
    accept_retry.async_wait([this](error_code e) {
      if (!e && !closing) Accept();
    });
    return;
  }
  accept_backoff = std::chrono::milliseconds(0);
  Accept();
  try {
    if (connections.size() >= options.max_connections) return Refuse(std::move(s));
    auto conn = std::make_shared<Connection>(*this, std::move(s));
    connections.insert(conn.get());
    conn->head_deadline = Clock::now() + options.timeouts.head;
    conn->ReadHead();
  } catch (const std::exception& e) {
    LogFailure(std::string("panic accepting a connection: ") + e.what());
  }
}

void Listener::Refuse(tcp::socket s) {
  error_code ec;
  long held_back = 0;
  if (busy_log.Allow(Clock::now(), held_back)) {
    logging::Warn("{server} http: %d connections open, the most served at once: the connection from %v "
                 "is answered 503%v",
                 static_cast<int>(connections.size()), EndpointText(s.remote_endpoint(ec)), HeldBackText(held_back));
  }
  s.non_blocking(true, ec);
  s.write_some(net::buffer(BusyReply()), ec);
  Linger(std::move(s));
}

void Listener::Linger(tcp::socket s) {
  error_code ec;
  s.shutdown(tcp::socket::shutdown_send, ec);
  // Few at a time: connections, closing sockets and the service's own files stay within the
  // 1,024 descriptors a process gets by default.
  if (ec || closing || lingering >= std::max<size_t>(1, options.max_connections / 4)) {
    s.close(ec);
    return;
  }
  auto l = std::make_shared<Lingering>(std::move(s));
  ++lingering;
  l->timer.expires_after(kLinger);
  l->timer.async_wait([l](error_code e) {
    error_code ignored;
    if (!e) l->socket.close(ignored);
  });
  Drain(l);
}

void Listener::Drain(const std::shared_ptr<Lingering>& l) {
  l->socket.async_read_some(net::buffer(discard), [this, l](error_code ec, size_t) {
    if (!ec) return Drain(l);
    l->timer.cancel();
    error_code ignored;
    l->socket.close(ignored);
    --lingering;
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
    error_code ec;
    std::string bound = EndpointText(im.acceptor.local_endpoint(ec));
    if (im.options.on_listen) im.options.on_listen(bound);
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
      if (im.running) net::post(im.ioc, [&im] { im.BeginShutdown(); });
    }
    im.cv.wait(lock, [&im] { return !im.running; });
  }
  im.workers.Shutdown();
}

}  // namespace verolin::server
