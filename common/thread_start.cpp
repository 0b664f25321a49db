/*
 * Starts detached pthreads with a chosen stack size. The body travels to the new thread as a
 * heap-allocated std::function, and RunBody takes ownership of it there.
 */
#include "common/thread_start.h"

#include <pthread.h>

#include <memory>
#include <system_error>

namespace verolin {
namespace {

void* RunBody(void* arg) noexcept {
  // Taking ownership here deletes the function once the body returns.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

void StartDetachedThread(size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) throw std::system_error(rc, std::generic_category());
  int rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack_bytes);
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t id;
  if (rc == 0) rc = pthread_create(&id, &attr, RunBody, owned.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category());
  // Ownership is given up only after pthread_create succeeds. On any failure, the exception above
  // leaves while owned still holds the function, so it is freed.
  owned.release();  // the thread owns it now
}

}  // namespace verolin
