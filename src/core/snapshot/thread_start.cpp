// pthread-based start of a detached thread with a chosen stack size.
#include "core/snapshot/thread_start.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

#include "base/thread_storage.h"

namespace dadavid::core {

namespace {

void* run_body(void* arg) {
  prepare_thread_storage();
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  // Background work yields the CPU to the writers and readers it serves; on
  // Linux a nice value applies to the calling thread alone. A refusal is
  // harmless.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
  (*body)();
  return nullptr;
}

// Owns a pthread attribute object for the length of one start.
struct ThreadAttr {
  pthread_attr_t attr;
  bool ok = pthread_attr_init(&attr) == 0;
  ~ThreadAttr() {
    if (ok) pthread_attr_destroy(&attr);
  }
};

}  // namespace

bool start_detached_thread(std::function<void()> body) {
  ThreadAttr a;
  if (!a.ok || pthread_attr_setstacksize(&a.attr, kRebuildThreadStack) != 0 ||
      pthread_attr_setdetachstate(&a.attr, PTHREAD_CREATE_DETACHED) != 0)
    return false;
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  if (pthread_create(&thread, &a.attr, run_body, owned.get()) != 0) return false;
  owned.release();  // the thread owns it now
  return true;
}

}  // namespace dadavid::core
