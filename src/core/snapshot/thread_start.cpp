// The background rebuild on the background worker.
#include "core/snapshot/thread_start.h"

#include "core/threads/worker_pool.h"

namespace dadavid::core {

bool start_detached_thread(std::function<void()> body) {
  return WorkerPool::background().start_detached(std::move(body));
}

}  // namespace dadavid::core
