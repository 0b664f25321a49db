// The server as a whole: Start (the listener and its loops, the first loop on the calling
// thread) and Stop.

#include "service/server/server.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "common/log_text.h"
#include "logging/applog.h"
#include "service/server/listener.h"

namespace verolin::server {
namespace {

// The failure Start returns when BeginStop came before it could listen.
const char kServerClosed[] = "http: Server closed";

}  // namespace

// An ip with a colon is taken as IPv6 and bracketed so the port separator stays apart: "::1",
// "8900" gives "[::1]:8900"; an empty ip gives ":8900".
std::string ListenAddress(std::string_view ip, std::string_view port) {
  if (ip.find(':') != std::string_view::npos) return "[" + std::string(ip) + "]:" + std::string(port);
  return std::string(ip) + ":" + std::string(port);
}

// The Listener plus the start and stop handshake between Start, BeginStop and Stop.
struct Server::Impl : Listener {
  using Listener::Listener;
  std::atomic<bool> started{false};
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;  // guarded by mu
  bool running = false;  // guarded by mu: Run is serving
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
  // exchange makes any second Start fail at once, also while the first one still serves.
  if (im.started.exchange(true)) return Error::New("http: Server already started");
  logging::Info("{server} service: %v v.%v %v", im.options().name, im.options().version, im.options().build_time);
  ListenSettings live = im.options().settings ? im.options().settings() : ListenSettings{};
  logging::Info("{server} server master started at pid %d, listening on %v", static_cast<int>(getpid()),
               ListenAddress(live.Ip, live.Port));
  Error err;
  {
    // Listening under mu means a BeginStop either sees running and begins the shutdown, or set
    // stopped first so Start returns kServerClosed without listening.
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
    // Clearing running under mu and notifying wakes Stop, which waits on it.
    std::lock_guard lock(im.mu);
    im.running = false;
    im.cv.notify_all();
  }
  logging::Error("{server} %v", LogText(err.message()));
  logging::Debug("{server} commencing server shutdown...");
  logging::Debug("{server} stopped");
  return err;
}

void Server::BeginStop() {
  Impl& im = *impl_;
  std::lock_guard lock(im.mu);
  // A repeated call does nothing; before Start listened only stopped is set, which Start then
  // sees.
  if (im.stopped) return;
  im.stopped = true;
  if (im.running) im.BeginShutdown();
}

void Server::Stop() {
  BeginStop();
  Impl& im = *impl_;
  {
    std::unique_lock lock(im.mu);
    // Returns at once when Start never listened; otherwise only after Run has returned, so the
    // workers are shut down after serving ends.
    im.cv.wait(lock, [&im] { return !im.running; });
  }
  im.workers().Shutdown();
}

}  // namespace verolin::server
