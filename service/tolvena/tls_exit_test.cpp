// The program exits while detached threads that used OpenSSL are still ending, as the workers
// may at the service's stop. Its own binary: OpenSSL must not have been set up
// in the process before each child does it.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "service/tolvena/https.h"
#include "service/tolvena/request_id.h"

namespace verolin::tolvena {
namespace {

constexpr int kThreads = 32;

std::mutex mu;
std::condition_variable cv;
int running = 0;
pthread_key_t end_key;

// Runs as a thread ends, before OpenSSL's own end of the thread (this key was made before
// OpenSSL's): tells main the thread is done, as the worker pool does, then leaves OpenSSL's part
// to run a moment later, while main is already exiting.
void ThreadEnds(void* delay_us) {
  {
    std::lock_guard lock(mu);
    --running;
    cv.notify_all();
  }
  ::usleep(static_cast<useconds_t>(reinterpret_cast<uintptr_t>(delay_us)));
}

void* DrawRequestId(void* delay_us) {
  ::pthread_setspecific(end_key, delay_us);
  NewRequestId();  // OpenSSL's generator, with state of its own for this thread
  return nullptr;
}

// The child: threads that each draw an id and end, the last ones while the process exits.
[[noreturn]] void ExitWhileThreadsEnd() {
  ::pthread_key_create(&end_key, ThreadEnds);
  KeepTlsStateUntilExit();
  NewRequestId();
  running = kThreads;
  for (uintptr_t i = 0; i < kThreads; ++i) {
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, DrawRequestId, reinterpret_cast<void*>(1 + 20 * i)) != 0) ::_exit(3);
    ::pthread_detach(thread);
  }
  std::unique_lock lock(mu);
  cv.wait(lock, [] { return running == 0; });
  std::exit(0);  // runs the exit handlers, OpenSSL's among them
}

TEST(TlsAtExit, ThreadsStillEndingLeaveTheExitClean) {
  // Without the setting about one child in eight dies of a corrupted heap.
  for (int run = 0; run < 50; ++run) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ExitWhileThreadsEnd();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "run " << run << ": " << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                                         : "exit status " + std::to_string(WEXITSTATUS(status)));
  }
}

}  // namespace
}  // namespace verolin::tolvena
