#pragma once
// The HTTP listener of the service: plain HTTP/1.1, one thread per connection, reads bounded by
// time-outs so that a silent, slow or non-HTTP client cannot hold a thread for ever.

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
  // Waiting for the next request on an open connection.
  std::chrono::milliseconds idle{120000};
  // From the first byte of a request to the end of its header.
  std::chrono::milliseconds header{30000};
  // Each read of a body must bring data within this time...
  std::chrono::milliseconds body_read{30000};
  // ...and the whole body must arrive within this one.
  std::chrono::milliseconds body_total{300000};
  // Writing one reply.
  std::chrono::milliseconds write{60000};
};

struct Options {
  // The live Server settings; read by NewServer for the address and by Start for its log line.
  std::function<ListenSettings()> settings;
  // For the start log line: the service name, version text and build stamp.
  std::string name;
  std::string version;
  std::string build_time;
  Timeouts timeouts;
  // Called once the listener is bound, with the bound address ("127.0.0.1:43567").
  std::function<void(const std::string& bound)> on_listen;
  // Starts the detached thread that serves one connection; throws std::system_error, as
  // std::thread does, when it cannot (a thread or process limit). Empty: std::thread. Tests put a
  // failing one here.
  std::function<void(std::function<void()> serve)> start_thread;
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

  // Closes the listener and every open connection, and waits until their threads have ended.
  // Safe from any thread, also before Start or more than once.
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
