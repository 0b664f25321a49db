#pragma once
// The HTTP listener of the service: plain HTTP/1.1, served by event loops (one per core), each
// with its own listening socket. A loop owns every socket it accepts, from the accept to the
// close: it reads the request head and the whole body into memory, writes every reply and
// lingers after it. A request reaches a worker thread, from a pool of reused ones, only once its
// head and body are in memory; the worker runs the handler and posts the reply back to the loop,
// and touches no socket. A request answered from memory is answered on its loop. So a slow or
// silent client costs a socket and a buffer, never a thread.
//
// What is bounded: connections (from the limit of open files; at the bound a new connection takes
// the place of the one that waited longest for a request, else it is answered 503 and closed),
// the sockets held at once (accepting pauses before the limit of open files), the body bytes in
// memory (a loop stops reading a body for a while past it), and the requests answered on worker
// threads at once (one more waits for a thread, first come first served, and is answered 503 only
// past a deadline of its own). Every wait has a deadline. connection.h draws a connection's life.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "service/router/http.h"

namespace verolin::server {

// "ip:port", or "[ip]:port" when ip holds a colon (an IPv6 address).
std::string ListenAddress(std::string_view ip, std::string_view port);

struct ListenSettings {
  std::string Ip;
  std::string Port;
};

struct Timeouts {
  // From a head's first byte (after the accept, or after the previous reply) to the end of that
  // head: one total, not renewed by bytes trickling in.
  std::chrono::milliseconds head{10000};
  // A connection without a byte of a next request for this long closes. A kept reply tells the
  // client so ("Keep-Alive: timeout=120").
  std::chrono::milliseconds idle{120000};
  // Each read of a body must bring data within this time...
  std::chrono::milliseconds body_read{30000};
  // ...and the whole body must arrive within this one.
  std::chrono::milliseconds body_total{300000};
  // A body read for longer than body_rate_after must have come at body_min_rate bytes a second
  // on average; a slower one ends its request with 408 and the connection.
  std::chrono::milliseconds body_rate_after{20000};
  size_t body_min_rate = 500;
  // Writing one reply.
  std::chrono::milliseconds write{60000};
  // At the bound of connections, one that has waited for a head less than this keeps its place:
  // its request may be on its way. Short, so that a program reopening what is closed cannot keep
  // every connection younger than this.
  std::chrono::milliseconds evictable_after{10};
  // A request past Options::max_requests waits for a thread this long in all; then it is
  // answered 503 and its connection closed.
  std::chrono::milliseconds queue{10000};
  // At Stop: how long reads and writes of a request still get before they are cut.
  std::chrono::milliseconds stop_grace{5000};
};

struct Options {
  // The live Server settings; read by NewServer for the address and by Start for its log line.
  std::function<ListenSettings()> settings;
  // For the start log line: the service name, version text and build stamp.
  std::string name;
  std::string version;
  std::string build_time;
  Timeouts timeouts;
  // Called once the listener is bound and the threads serving it have started, with the bound
  // address ("127.0.0.1:43567").
  std::function<void(const std::string& bound)> on_listen;
  // Connections open at once; 0 takes it from the soft limit of open files when the server starts
  // listening, less what the service keeps for its own files and for sockets draining. One more
  // closes the connection that has waited longest for a complete head among those of an event
  // loop (the new one's, else the next loop's); when every one is busy with a request, it is
  // answered 503 and closed.
  size_t max_connections = 0;
  // Requests answered on worker threads at once: the most worker threads. One more waits for a
  // thread, first come first served, for up to Timeouts::queue. (Requests answered on an event
  // loop take no worker.)
  size_t max_requests = 64;
  // The live body limit in bytes (router::BodyLimit of the live UploadLimit). A loop reads a body
  // to one byte past it, so that the handler's read fails as too large, and no further. Empty: the
  // limit of UploadLimit 8.
  std::function<int64_t()> body_limit;
  // The body bytes held in memory at once, over all connections; 0: 256 MiB. Past it a loop stops
  // reading a body for a moment, which costs no thread.
  size_t bodies_in_memory = 0;
  // Whether the handler answers `method` on `path` (percent-decoded) from memory, never waiting:
  // such a request without a body is answered on its event loop, with no thread taking it over.
  // Empty: every request goes to a worker thread.
  std::function<bool(std::string_view method, std::string_view path)> answers_at_once;
  // Event loops: 0 for one per core, at most 16.
  size_t loops = 0;
  // Starts a detached worker thread; throws std::system_error, as std::thread does, when it
  // cannot (a thread or process limit). Empty: the worker pool's own. Tests put a failing one here.
  std::function<void(std::function<void()> body)> start_thread;
  // Called on the loop when a connection waiting for a request reaches the idle bound, just before
  // the loop looks whether bytes of a request came meanwhile. Empty: nothing. Tests send a request
  // there, to make that moment on demand.
  std::function<void()> at_idle_bound;
};

class Server {
 public:
  ~Server();  // stops serving first
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The address the server listens on.
  const std::string& address() const { return address_; }

  // Serves `handler` on the address until serving fails or Stop is called, and returns the failure
  // ("listen tcp 0.0.0.0:8900: bind: address already in use", or "http: Server closed" after
  // Stop). Logs the start and the end. Call once.
  Error Start();

  // Closes the listeners and every connection waiting for a request; a request waiting for a
  // thread, or whose body is still coming, is answered 503 at once, and nothing more is started;
  // a request being answered runs to its end and its reply is sent, its writes cut after
  // Timeouts::stop_grace. Returns at once. Safe from any thread, also before Start or more than
  // once.
  void BeginStop();
  // BeginStop, then waits until all are closed and the worker threads have ended. Safe from any
  // thread but a handler's, also before Start or more than once.
  void Stop();

 private:
  friend std::unique_ptr<Server> NewServer(router::Handler handler, Options options);
  struct Impl;
  Server(router::Handler handler, Options options);

  std::string address_;
  std::unique_ptr<Impl> impl_;
};

// A server for `handler` listening on ListenAddress(Ip, Port) of the live settings.
std::unique_ptr<Server> NewServer(router::Handler handler, Options options);

}  // namespace verolin::server
