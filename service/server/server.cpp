// The one translation unit that includes Boost.Beast.

#include "service/server/server.h"

#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "common/errno_text.h"
#include "common/gofmt.h"
#include "common/header_text.h"
#include "common/log_text.h"
#include "logging/applog.h"

namespace verolin::server {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// The header limit of Go's server (1 MiB plus its read slack): a larger header gets 431.
constexpr size_t kMaxHeaderBytes = (1 << 20) + 4096;

const char kServerClosed[] = "http: Server closed";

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

void StartDetachedThread(std::function<void()> serve) { std::thread(std::move(serve)).detach(); }

}  // namespace

std::string ListenAddress(std::string_view ip, std::string_view port) {
  if (ip.find(':') != std::string_view::npos) return "[" + std::string(ip) + "]:" + std::string(port);
  return std::string(ip) + ":" + std::string(port);
}

// One accepted connection; its thread runs its own io_context so every wait has a deadline.
// A deadline cancels the operation but leaves the socket open, so a reply can still be written
// after a body read timed out.
struct Connection {
  net::io_context ioc{1};
  tcp::socket socket{ioc};
  net::steady_timer timer{ioc};
  bool in_handler = false;  // guarded by the server's mu: a reply is being made, let it finish

  // Runs one asynchronous operation to its end on this thread.
  template <typename Start>
  boost::system::error_code Run(std::chrono::steady_clock::time_point deadline, Start start) {
    boost::system::error_code result;
    bool done = false, timer_done = false, timed_out = false;
    timer.expires_at(deadline);
    timer.async_wait([&](boost::system::error_code ec) {
      timer_done = true;
      if (!ec && !done) {
        timed_out = true;
        boost::system::error_code ignored;
        socket.cancel(ignored);
      }
    });
    start([&](boost::system::error_code ec, std::size_t) {
      result = ec;
      done = true;
      timer.cancel();
    });
    ioc.restart();
    while (!(done && timer_done) && ioc.run_one()) {
    }
    return timed_out ? boost::system::error_code(beast::error::timeout) : result;
  }
};

struct Server::Impl {
  router::Handler handler;
  Options options;
  std::string address;

  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;    // guarded by mu
  bool accepting = false;  // guarded by mu: Start's accept loop runs
  int threads = 0;         // guarded by mu: connection threads alive
  std::set<std::shared_ptr<Connection>> connections;  // guarded by mu
  std::atomic<bool> started{false};

  net::io_context accept_ioc{1};
  tcp::acceptor acceptor{accept_ioc};

  Error Listen();
  Error AcceptLoop();
  void Serve(const std::shared_ptr<Connection>& conn);
  // Closes a connection and takes it off the books.
  void Forget(const std::shared_ptr<Connection>& conn);
  void ServeRequests(Connection& conn);
  void WritePlain(Connection& conn, int status, const std::string& text);
};

Error Server::Impl::Listen() {
  Result<tcp::endpoint> ep = ResolveListen(address);
  if (!ep.ok()) return ep.error();
  boost::system::error_code ec;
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

Error Server::Impl::AcceptLoop() {
  std::chrono::milliseconds backoff{0};
  for (;;) {
    auto conn = std::make_shared<Connection>();
    boost::system::error_code ec;
    bool done = false;
    acceptor.async_accept(conn->socket, [&](boost::system::error_code e) {
      ec = e;
      done = true;
    });
    accept_ioc.restart();
    while (!done && accept_ioc.run_one()) {
    }
    {
      std::lock_guard lock(mu);
      if (stopped) return Error::New(kServerClosed);
      if (!ec) {
        connections.insert(conn);
        ++threads;
      }
    }
    if (ec) {
      // Running out of descriptors or memory passes; wait a little and accept again.
      if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory ||
          ec == net::error::connection_aborted) {
        backoff = std::min(std::max(backoff * 2, std::chrono::milliseconds(5)), std::chrono::milliseconds(1000));
        logging::Error("{server} http: Accept error: %v; retrying in %v", LogText(ErrorText(ec)),
                      FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(backoff)));
        std::this_thread::sleep_for(backoff);
        continue;
      }
      return Error::New("accept tcp " + address + ": " + ErrorText(ec));
    }
    backoff = std::chrono::milliseconds(0);
    try {
      options.start_thread([this, conn] { Serve(conn); });
    } catch (const std::system_error& e) {
      // Out of threads or processes: this client is let go, the others are still served.
      boost::system::error_code ignored;
      logging::Error("{server} http: cannot start a thread for the connection from %v, closing it: %v",
                    EndpointText(conn->socket.remote_endpoint(ignored)), LogText(e.what()));
      Forget(conn);
    }
  }
}

void Server::Impl::Serve(const std::shared_ptr<Connection>& conn) {
  try {
    ServeRequests(*conn);
  } catch (const std::exception& e) {
    logging::Error("{server} http: panic serving connection: %v", LogText(e.what()));
  }
  Forget(conn);
}

void Server::Impl::Forget(const std::shared_ptr<Connection>& conn) {
  boost::system::error_code ec;
  conn->socket.shutdown(tcp::socket::shutdown_both, ec);
  conn->socket.close(ec);
  std::lock_guard lock(mu);
  connections.erase(conn);
  --threads;
  cv.notify_all();  // under the lock: Stop may destroy the server right after
}

void Server::Impl::WritePlain(Connection& conn, int status, const std::string& text) {
  http::response<http::string_body> res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::connection, "close");
  res.body() = text;
  res.prepare_payload();
  auto deadline = std::chrono::steady_clock::now() + options.timeouts.write;
  conn.Run(deadline, [&](auto done) { http::async_write(conn.socket, res, done); });
}

void Server::Impl::ServeRequests(Connection& conn) {
  using Clock = std::chrono::steady_clock;
  const Timeouts& to = options.timeouts;
  beast::flat_buffer buffer;
  boost::system::error_code ec;
  std::string remote = EndpointText(conn.socket.remote_endpoint(ec));
  for (;;) {
    {
      std::lock_guard lock(mu);
      if (stopped) return;
      conn.in_handler = false;  // from here on a Stop closes the connection at once
    }
    // Wait for the next request, then give its header a deadline of its own.
    if (buffer.size() == 0) {
      ec = conn.Run(Clock::now() + to.idle, [&](auto done) {
        conn.socket.async_read_some(buffer.prepare(4096), [&buffer, done](boost::system::error_code e, size_t n) {
          buffer.commit(n);
          done(e, n);
        });
      });
      if (ec) return;
    }
    http::request_parser<http::buffer_body> parser;
    parser.header_limit(kMaxHeaderBytes);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    ec = conn.Run(Clock::now() + to.header,
                  [&](auto done) { http::async_read_header(conn.socket, buffer, parser, done); });
    if (ec == http::error::header_limit) return WritePlain(conn, 431, "431 Request Header Fields Too Large");
    if (ec == beast::error::timeout || ec == net::error::eof || ec == net::error::operation_aborted ||
        ec == net::error::connection_reset || ec == http::error::end_of_stream) {
      return;
    }
    if (ec) return WritePlain(conn, 400, "400 Bad Request");

    {
      std::lock_guard lock(mu);
      if (stopped) return;
      conn.in_handler = true;
    }
    auto& head = parser.get();
    router::Request req;
    req.method = std::string(head.method_string());
    req.target = std::string(head.target());
    req.proto = head.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    req.remote_addr = remote;
    for (const auto& f : head) req.headers.Add(std::string(f.name_string()), std::string(f.value()));

    if (req.target == "*" && req.method == "OPTIONS") {
      // Asked about the server as a whole: nothing to route.
      http::response<http::empty_body> res{http::status::ok, head.version()};
      res.set(http::field::date, HttpDate());
      res.content_length(0);
      conn.Run(Clock::now() + to.write, [&](auto done) { http::async_write(conn.socket, res, done); });
      if (!parser.is_done() || !head.keep_alive()) return;
      continue;
    }
    if (!ParseTarget(req)) return WritePlain(conn, 400, "400 Bad Request");

    bool expect_continue = beast::iequals(head[http::field::expect], "100-continue");
    std::optional<Clock::time_point> body_deadline;
    Error body_error;
    req.body = [&](char* buf, size_t cap) -> Result<size_t> {
      if (body_error) return body_error;
      if (parser.is_done() || cap == 0) return size_t{0};
      if (expect_continue) {
        expect_continue = false;
        http::response<http::empty_body> cont{http::status::continue_, 11};
        conn.Run(Clock::now() + to.write, [&](auto done) { http::async_write(conn.socket, cont, done); });
      }
      if (!body_deadline) body_deadline = Clock::now() + to.body_total;
      for (;;) {
        parser.get().body().data = buf;
        parser.get().body().size = cap;
        parser.get().body().more = true;
        auto deadline = std::min(Clock::now() + to.body_read, *body_deadline);
        auto e = conn.Run(deadline, [&](auto done) { http::async_read_some(conn.socket, buffer, parser, done); });
        size_t n = cap - parser.get().body().size;
        if (e && e != http::error::need_buffer) {
          body_error = Error::New(e == beast::error::timeout ? "i/o timeout"
                                  : (e == net::error::eof || e == http::error::partial_message)
                                      ? "unexpected EOF"
                                      : ErrorText(e));
          if (n == 0) return body_error;
          return n;
        }
        if (n > 0 || parser.is_done()) return n;
      }
    };

    router::ResponseRecorder recorder;
    handler(recorder, req);
    const router::Response* reply = &recorder.response();
    router::Response refused;
    if (const std::string* name = UnsafeHeader(reply->headers)) {
      logging::Error("{server} http: the reply to %s %s has a line break or NUL in its header %s; "
                    "500 sent instead",
                    req.method, LogText(req.path), LogText(*name));
      refused = RefusedReply();
      reply = &refused;
    }
    const router::Response& out = *reply;
    int status = out.status == 0 ? 200 : out.status;

    http::response<http::string_body> res{static_cast<http::status>(status), head.version()};
    for (const auto& [name, value] : out.headers.fields()) res.insert(name, value);
    if (!res.count(http::field::date)) res.set(http::field::date, HttpDate());
    if (BodyAllowed(status)) {
      res.content_length(out.body.size());
      if (req.method != "HEAD") res.body() = out.body;
    }
    // A body the handler left unread would be taken for the next request: close instead.
    bool keep_alive = head.keep_alive() && parser.is_done() && !body_error;
    {
      std::lock_guard lock(mu);
      keep_alive = keep_alive && !stopped;
    }
    res.keep_alive(keep_alive);
    ec = conn.Run(Clock::now() + to.write, [&](auto done) { http::async_write(conn.socket, res, done); });
    if (ec || !keep_alive) return;
  }
}

Server::Server(router::Handler handler, Options options) : impl_(std::make_unique<Impl>()) {
  ListenSettings live = options.settings ? options.settings() : ListenSettings{};
  address_ = ListenAddress(live.Ip, live.Port);
  impl_->handler = std::move(handler);
  impl_->options = std::move(options);
  if (!impl_->options.start_thread) impl_->options.start_thread = StartDetachedThread;
  impl_->address = address_;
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
      im.accepting = !err;
    }
  }
  if (!err) {
    boost::system::error_code ec;
    std::string bound = EndpointText(im.acceptor.local_endpoint(ec));
    if (im.options.on_listen) im.options.on_listen(bound);
    err = im.AcceptLoop();
    boost::system::error_code ignored;
    im.acceptor.close(ignored);
    std::lock_guard lock(im.mu);
    im.accepting = false;
    im.cv.notify_all();
  }
  logging::Error("{server} %v", LogText(err.message()));
  logging::Debug("{server} commencing server shutdown...");
  logging::Debug("{server} stopped");
  return err;
}

void Server::Stop() {
  Impl& im = *impl_;
  std::unique_lock lock(im.mu);
  if (!im.stopped) {
    im.stopped = true;
    net::post(im.accept_ioc, [&im] {
      boost::system::error_code ec;
      im.acceptor.close(ec);
    });
    // Connections waiting for a request close now; one making a reply sends it, then closes.
    for (const auto& conn : im.connections) {
      if (conn->in_handler) continue;
      // A plain pointer: the handler runs on the connection's own thread while it lives, or is
      // dropped with its io_context.
      net::post(conn->ioc, [c = conn.get()] {
        boost::system::error_code ec;
        c->socket.shutdown(tcp::socket::shutdown_both, ec);
        c->socket.close(ec);
      });
    }
  }
  im.cv.wait(lock, [&im] { return !im.accepting && im.threads == 0; });
}

}  // namespace verolin::server
