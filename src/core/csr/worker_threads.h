// Running one piece of work per worker on threads of their own, for the
// graph kernels that split their input by hand. An exception thrown by a
// worker (out of memory, most likely) is caught on its thread, and a thread
// that cannot be started ends the start-up: the threads already running are
// joined before the call returns. Either way the call fails with an error
// instead of ending the process.
#pragma once

#include <cstdint>
#include <functional>

#include "base/cancel.h"
#include "core/errors.h"

namespace dadavid::core {

// Runs work(k) for every k in [0, count): k = 0 on the calling thread, each
// other k on a thread of its own. When a thread cannot be started, no later
// worker starts and the calling thread's share is not run either. Fails
// with the first failure in worker order (a start failure first).
//
// With a `relay` made on the calling thread, the calling thread keeps
// asking its cancellation hook while it waits for the other workers, so a
// worker that reads `relay->requested()` between its items learns of a
// cancel even after the calling thread's own share is done.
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
