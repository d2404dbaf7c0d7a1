// Per-thread storage, allocated as a thread starts rather than when its
// work first needs it.
//
// The module is loaded at run time, so the loader gives each thread its
// share of the module's thread-local storage (and of the C++ runtime's,
// which holds the thread's exception state) on the thread's first access,
// and ends the process when that allocation fails ("cannot allocate memory
// for thread-local data"). A thread-local object with a destructor is
// registered for the thread's exit on its first use, and that registration
// ends the process the same way. So every thread the engine starts touches
// what it will use as its first act, when memory is still there (its stack
// could just be mapped); a later out-of-memory failure is then an
// exception its work catches and reports.
//
// What the engine's threads touch beyond this header's own is the
// business of the layers above (they know their thread-local objects and
// the OpenMP runtime): the module's start-up installs that as the thread
// preparer before it starts any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>

#include "base/cancel.h"

namespace dadavid {

// What a thread is for, which decides what it prepares: a worker runs
// pieces of other threads' work; a statement thread runs whole statements,
// and so also needs the thread team of the matrix library.
enum class ThreadRole : bool { Worker, Statement };

using ThreadPreparer = void (*)(ThreadRole) noexcept;

namespace thread_storage_detail {
inline std::atomic<ThreadPreparer> preparer{nullptr};
inline std::atomic<size_t> statement_room{0};
}  // namespace thread_storage_detail

// Installed once, before the first thread starts; later threads run it.
inline void set_thread_preparer(ThreadPreparer p) noexcept {
  thread_storage_detail::preparer.store(p, std::memory_order_release);
}

// What a statement thread's preparation maps beyond the thread itself (the
// stacks of its thread team), kept current by the layer that grows it.
inline void set_statement_thread_room(size_t bytes) noexcept {
  thread_storage_detail::statement_room.store(bytes, std::memory_order_relaxed);
}
inline size_t preparation_room(ThreadRole role) noexcept {
  return role == ThreadRole::Statement
             ? thread_storage_detail::statement_room.load(std::memory_order_relaxed)
             : 0;
}

// The first act of every thread the engine starts.
inline void prepare_thread_storage(ThreadRole role = ThreadRole::Worker) noexcept {
  // The function is declared pure: an unused answer would let the call go.
  volatile int pending = std::uncaught_exceptions();
  (void)pending;
  // The module's own block: every thread-local of the module lives in it.
  volatile bool hooked = cancel_hook_installed();
  (void)hooked;
  if (ThreadPreparer p = thread_storage_detail::preparer.load(std::memory_order_acquire)) p(role);
}

}  // namespace dadavid
