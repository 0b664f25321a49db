// The server as a whole: Start (the listener, the loops and the accepting threads, the first loop
// on the calling thread) and Stop.

#include "service/server/server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <system_error>

#include "common/log_text.h"
#include "logging/applog.h"
#include "service/server/listen_socket.h"
#include "service/server/listener.h"

namespace verolin::server {
namespace {

const char kServerClosed[] = "http: Server closed";

}  // namespace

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

void Listener::LogFailure(const std::string& what) {
  long held_back = 0;
  if (failure_log.Allow(Clock::now(), held_back)) {
    logging::Error("{server} http: %v%v", LogText(what), HeldBackText(held_back));
  }
}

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
