/*
 * Serves HTTPS/1.1 on loopback with Boost.Asio and Beast coroutines, all on one io_context thread.
 * Start loads the certificate, binds the acceptor and spawns Accept, which spawns one Serve
 * coroutine per socket. Serve reads requests in a loop, hands each one to the handler, then
 * applies the reply's delay and action. The handler, the TLS context and the connection counter
 * live in Impl and are shared by reference with every coroutine. So Impl must outlive the io
 * thread, and the destructor ensures this by stopping and joining that thread.
 */
#include "testing/fake_cloud/https_server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <thread>

namespace verolin::fake_cloud {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Stream = beast::ssl_stream<beast::tcp_stream>;

namespace {

// Each handshake, read and write must finish within this time; a silent peer is dropped once it
// runs out.
constexpr auto kIdleTimeout = std::chrono::seconds(30);
// 4 << 20 is 4 MiB; a larger body makes the read throw, and the connection ends without a reply.
constexpr size_t kMaxRequestBody = 4 << 20;

// Beast yields "<unknown-status>" for codes it does not know, such as 799; the hand-written status
// line then uses "Status" so it still has a reason phrase.
std::string ReasonOf(int status) {
  std::string_view r = http::obsolete_reason(static_cast<http::status>(status));
  return r.empty() || r == "<unknown-status>" ? "Status" : std::string(r);
}

asio::awaitable<void> Serve(Stream stream, const Handler& handler, std::atomic<int>& connections) {
  try {
    beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    // Counted only after a completed handshake, so plain TCP probes and failed handshakes never
    // show in connections().
    ++connections;
    // Kept across requests, so the bytes of a pipelined next request that arrive with this one
    // stay here for the next parse.
    beast::flat_buffer buffer;
    for (;;) {
      // A Beast parser serves one message only, so each request gets a fresh one.
      http::request_parser<http::string_body> parser;
      parser.body_limit(kMaxRequestBody);
      beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
      co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
      auto& req = parser.get();
      ServerRequest in;
      in.method = std::string(req.method_string());
      in.target = std::string(req.target());
      for (const auto& field : req) in.headers.emplace_back(field.name_string(), field.value());
      in.body = req.body();
      bool keep_alive = req.keep_alive();

      // Runs on the io thread and no other connection is served while it runs, which is why waits
      // come back as a delay instead of a sleep.
      ServerReply out = handler(in);
      if (out.delay.count() > 0) {
        // The idle timeout is lifted so that a delay longer than 30 seconds does not end the
        // stream; it is set again before the reply.
        beast::get_lowest_layer(stream).expires_never();
        asio::steady_timer timer(co_await asio::this_coro::executor);
        timer.expires_after(out.delay);
        co_await timer.async_wait(asio::use_awaitable);
      }
      beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
      // Drop leaves the loop without writing anything; the socket is closed below.
      if (out.action == ServerReply::Action::kDrop) break;
      if (out.action == ServerReply::Action::kCut) {
        // Written by hand instead of through Beast, because Content-Length must announce the whole
        // body while only half is sent; a 10-byte body sends 5 bytes, then the connection closes.
        std::string head = "HTTP/1.1 " + std::to_string(out.status) + " " + ReasonOf(out.status) + "\r\n";
        for (const auto& [k, v] : out.headers) head += k + ": " + v + "\r\n";
        head += "Content-Length: " + std::to_string(out.body.size()) + "\r\n\r\n";
        head += out.body.substr(0, out.body.size() / 2);
        co_await asio::async_write(stream, asio::buffer(head), asio::use_awaitable);
        break;
      }
      http::response<http::string_body> res;
      res.version(11);
      res.result(static_cast<unsigned>(out.status));
      for (const auto& [k, v] : out.headers) res.set(k, v);
      res.body() = std::move(out.body);
      // Mirrors the request's keep-alive, so a kSendThenClose reply still looks persistent to the
      // client.
      res.keep_alive(keep_alive);
      res.prepare_payload();
      co_await http::async_write(stream, res, asio::use_awaitable);
      // The loop ends when the client asked to close, or when the action closes a connection that
      // would otherwise stay open.
      if (!keep_alive || out.action == ServerReply::Action::kSendThenClose) break;
    }
  } catch (const std::exception&) {
    // The peer went away, timed out or spoke no TLS: the connection simply ends.
  }
  // Reached on every path, whether by break or by exception; errors from close are ignored.
  beast::error_code ignored;
  beast::get_lowest_layer(stream).socket().close(ignored);
}

asio::awaitable<void> Accept(tcp::acceptor& acceptor, asio::ssl::context& tls, const Handler& handler,
                             std::atomic<int>& connections) {
  for (;;) {
    // as_tuple returns the error instead of throwing, so one failed accept does not end the loop.
    auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    // Aborted means the acceptor was closed or the io_context stopped, so accepting ends.
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) continue;
    // Without it a reply written after the TLS session tickets waits for the client's delayed
    // ACK (40 ms on Linux) in a good part of the calls.
    socket.set_option(tcp::no_delay(true), ec);
    // Each connection runs detached on the same single-threaded executor, so two handlers never
    // run at once.
    asio::co_spawn(acceptor.get_executor(), Serve(Stream(std::move(socket), tls), handler, connections),
                   asio::detached);
  }
}

}  // namespace

struct HttpsServer::Impl {
  // The concurrency hint of 1 matches the single thread that runs this context.
  asio::io_context io{1};
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  Handler handler;
  std::atomic<int> connections{0};
  std::thread thread;
};

HttpsServer::HttpsServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// stop makes run() return on the server thread even while connections are open, so the join does
// not hang.
HttpsServer::~HttpsServer() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

uint16_t HttpsServer::port() const { return impl_->acceptor.local_endpoint().port(); }

int HttpsServer::connections() const { return impl_->connections; }

Result<std::unique_ptr<HttpsServer>> HttpsServer::Start(const KeyAndCert& cert, uint16_t port,
                                                        Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  beast::error_code ec;
  // Only TLS 1.2 and later are accepted.
  impl->tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1);
  // The key is loaded only if the chain loaded; either failure returns the same error.
  impl->tls.use_certificate_chain(asio::buffer(cert.cert_pem), ec);
  if (!ec) impl->tls.use_private_key(asio::buffer(cert.key_pem), asio::ssl::context::pem, ec);
  if (ec) return Error::New("fake cloud: certificate: " + ec.message());

  // Bound to loopback only; port 0 lets the system choose, and port() reads the chosen port back.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  impl->acceptor.open(endpoint.protocol(), ec);
  // reuse_address lets a fixed port be bound again soon after an earlier fake has closed it.
  if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error::New("fake cloud: listen on port " + std::to_string(port) + ": " + ec.message());

  // The raw pointer stays valid after impl moves into the server, because the Impl object itself
  // does not move.
  Impl* p = impl.get();
  // Spawned before the thread starts, so run() has work and does not return at once.
  asio::co_spawn(p->io, Accept(p->acceptor, p->tls, p->handler, p->connections), asio::detached);
  p->thread = std::thread([p] { p->io.run(); });
  return std::unique_ptr<HttpsServer>(new HttpsServer(std::move(impl)));
}

}  // namespace verolin::fake_cloud
