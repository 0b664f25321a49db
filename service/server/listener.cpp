// The listener: its sockets and bounds (Listen), the loops serving (Run), and the stop.

#include "service/server/listener.h"

#include <algorithm>
#include <system_error>

#include "common/log_text.h"
#include "logging/applog.h"
#include "service/server/admission.h"
#include "service/server/deadlines.h"
#include "service/server/listen_socket.h"

namespace verolin::server {
namespace {

// A worker thread without a request for this long ends.
constexpr auto kWorkerIdle = std::chrono::seconds(60);
// The most event loops, whatever the number of cores.
constexpr size_t kMostLoops = 16;
// Descriptors the service keeps for its own files, beside connections and draining sockets...
constexpr size_t kOwnFiles = 64;
// ...and for each event loop (its epoll set, wake-up, timer and listening socket).
constexpr size_t kFilesPerLoop = 4;
// The body bytes held in memory at once, unless Options say otherwise.
constexpr size_t kBodiesInMemory = size_t{256} << 20;

}  // namespace

Listener::Listener(router::Handler handler, Options options, std::string address)
    : handler_(std::move(handler)),
      options_(std::move(options)),
      address_(std::move(address)),
      workers_(std::max<size_t>(1, options_.max_requests), kWorkerIdle, options_.start_thread) {
  size_t wanted = options_.loops == 0 ? std::thread::hardware_concurrency() : options_.loops;
  wanted = std::clamp<size_t>(wanted, 1, kMostLoops);
  for (size_t i = 0; i < wanted; ++i) loops_.push_back(std::make_unique<Loop>(*this, i));
  books_.OnDescriptorFreed([this] {
    for (const auto& loop : loops_) loop->PostResume();
  });
  books_.OnBodyRoom([this] {
    for (const auto& loop : loops_) loop->PostBodyRoom();
  });
}

Error Listener::Listen() {
  Result<tcp::endpoint> ep = ResolveListen(address_);
  if (!ep.ok()) return ep.error();
  std::vector<net::io_context*> iocs;
  for (const auto& loop : loops_) iocs.push_back(&loop->ioc());
  Result<std::vector<tcp::acceptor>> listeners = OpenListeners(address_, *ep, iocs);
  if (!listeners.ok()) return listeners.error();
  error_code ec;
  bound_ = listeners->front().local_endpoint(ec);
  for (size_t i = 0; i < loops_.size(); ++i) loops_[i]->Listen(std::move((*listeners)[i]));
  // The limit in force now: the service raised it to the hard limit before it started serving.
  const DescriptorShares shares =
      ShareDescriptors(OpenFilesLimit(), kOwnFiles + kFilesPerLoop * loops_.size(), options_.max_connections);
  books_.SetBounds(shares, options_.bodies_in_memory == 0 ? kBodiesInMemory : options_.bodies_in_memory);
  logging::Info("{server} http: at most %d connections open and %d requests answered on worker threads at once",
                static_cast<int>(shares.connections), static_cast<int>(std::max<size_t>(1, options_.max_requests)));
  return {};
}

Error Listener::Run() {
  for (size_t i = 1; i < loops_.size(); ++i) {
    try {
      loops_[i]->RunOnThread();
    } catch (const std::system_error& e) {
      // No thread for it: the loops started serve alone, and the others' listening sockets close.
      logging::Warn("{server} http: serving on %d event loops, cannot start more: %v", static_cast<int>(i),
                    LogText(e.what()));
      for (size_t j = i; j < loops_.size(); ++j) loops_[j]->CloseListener();
      break;
    }
  }
  if (options_.on_listen) options_.on_listen(EndpointText(bound_));
  loops_.front()->Run();
  for (const auto& loop : loops_) loop->Join();
  std::lock_guard lock(failure_mu_);
  return failure_ ? failure_ : Error::New("http: Server closed");
}

void Listener::BeginShutdown() {
  if (closing_) return;
  stop_grace_end_ = Clock::now() + options_.timeouts.stop_grace;
  if (closing_.exchange(true)) return;
  // Nothing waiting for a thread starts now: each loop takes back its own and answers them 503.
  workers_.StopStarting();
  for (const auto& loop : loops_) loop->PostShutdown();
}

void Listener::EndServing(Error failure) {
  {
    std::lock_guard lock(failure_mu_);
    if (!failure_) failure_ = std::move(failure);
  }
  BeginShutdown();
}

bool Listener::AnswersAtOnce(const http::request<http::buffer_body>& head) const {
  if (!options_.answers_at_once) return false;
  std::string_view target = head.target();
  std::string_view path = target.substr(0, target.find('?'));
  // Only a plain path is looked up here; any other target goes the usual way.
  if (path.empty() || path[0] != '/' || path.find('%') != std::string_view::npos) return false;
  return options_.answers_at_once(head.method_string(), path);
}

Loop* Listener::LongestWaitingLoop(size_t from) const {
  Loop* longest = nullptr;
  Clock::time_point since = Clock::now() - options_.timeouts.evictable_after;
  for (const auto& loop : loops_) {
    if (loop->index() == from || loop->oldest_waiting() > since) continue;
    since = loop->oldest_waiting();
    longest = loop.get();
  }
  return longest;
}

Clock::time_point Listener::StopBound(Clock::time_point grace_from) const {
  return server::StopBound(options_.timeouts, stop_grace_end_, grace_from);
}

void Listener::LogFailure(const std::string& what) {
  long held_back = 0;
  if (failure_log_.Allow(Clock::now(), held_back)) {
    logging::Error("{server} http: %v%v", LogText(what), HeldBackText(held_back));
  }
}

}  // namespace verolin::server
