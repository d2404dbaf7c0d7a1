// The graph kernels' shares on the worker pool.
#include "core/csr/worker_threads.h"

#include <exception>
#include <new>
#include <string>

#include "core/threads/worker_pool.h"

namespace dadavid::core {
namespace {

// Reading an exception's text needs it thrown again, here on the calling
// thread, where a failure to allocate the text is caught by the caller's
// frame rather than a worker's. Running out of memory goes on as it came,
// to the frame that reports it for the whole call (a statement's "out of
// memory while ..." error).
CoreError worker_error(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return CoreError::graphblas(std::string("a worker thread failed: ") + e.what());
  } catch (...) {
    return CoreError::graphblas("a worker thread failed");
  }
}

}  // namespace

CoreError cancelled_error() {
  return CoreError::graphblas(std::string(kCancelledMessage));
}

CoreResult<void> run_workers(uint32_t count, const std::function<void(uint32_t)>& work,
                             CancelRelay* relay) {
  // The failure is kept without allocating: its message is made once every
  // share has ended.
  std::exception_ptr failure;
  void (*poll)(void*) = nullptr;
  if (relay) poll = [](void* r) { static_cast<CancelRelay*>(r)->poll(); };
  try {
    run_shares(count, work, poll, relay);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) return err(worker_error(failure));
  return {};
}

}  // namespace dadavid::core
