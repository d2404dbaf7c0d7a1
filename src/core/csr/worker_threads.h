// Running one piece of work per worker, for the graph kernels that split
// their input by hand. The shares run on the process's worker pool
// (core/threads/worker_pool.h), which started its threads before any
// statement: no thread is started here, so none can fail to start or end
// the process as it does. An exception thrown by a share is caught on its
// thread and, once every share has ended, becomes the call's error; an
// allocation failure is thrown again on the calling thread, as if the
// calling thread had met it.
#pragma once

#include <cstdint>
#include <functional>

#include "base/cancel.h"
#include "core/errors.h"

namespace dadavid::core {

// Runs work(k) for every k in [0, count): k = 0 on the calling thread,
// each other k on an idle worker, and on the calling thread after its own
// when no worker is idle. Fails with the first failure in worker order,
// once every share has ended (std::bad_alloc is thrown instead).
//
// With a `relay` made on the calling thread, the calling thread keeps
// asking its cancellation hook while it waits for the workers, so a share
// that reads `relay->requested()` between its items learns of a cancel
// even after the calling thread's own shares are done.
CoreResult<void> run_workers(uint32_t count, const std::function<void(uint32_t)>& work,
                             CancelRelay* relay = nullptr);

// The error of a kernel that stopped because its statement was cancelled.
CoreError cancelled_error();

// For a kernel's outer loop on the calling thread: the cancelled error when
// the calling thread's hook asks to stop.
inline CoreResult<void> check_kernel_cancelled() {
  if (cancel_requested()) return err(cancelled_error());
  return {};
}

}  // namespace dadavid::core
