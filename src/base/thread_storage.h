// Per-thread storage of the C++ runtime, allocated before a thread needs it.
//
// The runtime keeps each thread's exception state in thread-local storage
// of its shared library, which the loader allocates on the thread's first
// throw. A worker that runs out of memory throws; the loader then cannot
// allocate that storage either and ends the process ("cannot allocate
// memory for thread-local data"). Asking for the state as a thread starts
// allocates it while memory is still there (the thread's stack could just
// be mapped), so a later out-of-memory failure is an exception the worker
// catches and reports.
#pragma once

#include <exception>

namespace dadavid {

inline void prepare_thread_storage() noexcept {
  // The function is declared pure: an unused answer would let the call go.
  volatile int pending = std::uncaught_exceptions();
  (void)pending;
}

}  // namespace dadavid
