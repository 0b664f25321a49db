/*
 * Turns SIGTERM and SIGINT into a stop request for a service. Run blocks both signals, reads them
 * through a signalfd on a helper thread, and runs the handler on the calling thread. The helper
 * sends one kStop request and logs any later signal as a warning. When the handler returns, Run
 * writes to an eventfd to wake the helper out of poll, then joins it before the descriptors close.
 */
#include "platform/service_manager/stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/gofmt.h"

namespace platform {
namespace {

using verolin::Error;
using verolin::Sprintf;

// HoldStopSignals and the signalfd both use this set, so the signals that are blocked are exactly
// the ones the descriptor reads.
sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Only these two signals are read from the descriptor, so any value other than SIGINT is named
// SIGTERM.
const char* SignalName(uint32_t signo) { return signo == SIGINT ? "SIGINT" : "SIGTERM"; }

// Closes the descriptor it was given when it leaves scope; a negative value, as from a failed
// signalfd or eventfd, is not closed. Copying is deleted so that no two owners close the same
// number.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

class StatusLog final : public StatusSink {
 public:
  void Report(const Status&) override {}
};

class SignalDispatcher final : public Dispatcher {
 public:
  SignalDispatcher(EventLog& log, uint32_t event_id) : log_(log), event_id_(event_id) {}

  Error Run(const std::string&, ServiceHandler& handler) override {
    // Blocking must come first: a signalfd only receives signals that are blocked, and an
    // unblocked SIGTERM would still run its default action.
    HoldStopSignals();
    const sigset_t set = StopSignalSet();
    Descriptor signals(signalfd(-1, &set, SFD_CLOEXEC));
    if (signals.get() < 0) return Error::New(Sprintf("signalfd: %s", std::strerror(errno)));
    Descriptor wake(eventfd(0, EFD_CLOEXEC));
    if (wake.get() < 0) return Error::New(Sprintf("eventfd: %s", std::strerror(errno)));

    RequestChannel requests;
    // The lambda captures by reference, which holds only because taker is joined before signals,
    // wake and requests leave scope.
    std::thread taker([&] { TakeSignals(signals.get(), wake.get(), requests); });
    StatusLog status;
    // Returns only once the handler is done, including any stop it was sent.
    handler.Execute({}, requests, status);
    const uint64_t one = 1;
    // Adding 1 to the eventfd counter makes wake readable, which ends the helper's loop.
    [[maybe_unused]] ssize_t n = write(wake.get(), &one, sizeof one);
    taker.join();
    // The signals stay blocked: one that comes from here to the exit waits unseen.
    return {};
  }

 private:
  // Until `wake` is written: the first signal becomes the stop request, later ones are only
  // logged. The handler runs the stop to its end whatever comes meanwhile.
  void TakeSignals(int signals, int wake, RequestChannel& requests) {
    bool stop_sent = false;
    for (;;) {
      pollfd fds[2] = {{signals, POLLIN, 0}, {wake, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Wake is checked before any signal, so once the handler has returned, signals still queued
      // stay unread.
      if (fds[1].revents != 0) return;
      signalfd_siginfo info{};
      // A failed or short read is skipped and the loop polls again.
      if (read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
      if (!stop_sent) {
        stop_sent = true;
        ChangeRequest stop;
        stop.cmd = static_cast<uint32_t>(Control::kStop);
        requests.Send(stop);
        continue;
      }
      log_.Write(EventType::kWarning, event_id_,
                 Sprintf("%s from process %d ignored: the service is already stopping",
                         SignalName(info.ssi_signo), static_cast<int>(info.ssi_pid)));
    }
  }

  EventLog& log_;
  const uint32_t event_id_;
};

}  // namespace

void HoldStopSignals() {
  const sigset_t set = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::unique_ptr<Dispatcher> NewSignalDispatcher(EventLog& log, uint32_t event_id) {
  return std::make_unique<SignalDispatcher>(log, event_id);
}

}  // namespace platform
