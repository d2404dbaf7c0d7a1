// Whether the address space has room for a thread before it is started.
//
// Under an address-space limit a thread can be created (its stack fits)
// and then end the process at its first steps, when what it allocates as
// it starts no longer fits (base/thread_storage.h). A thread the engine
// must start inside a call first asks for its stack and that margin
// together; without room it is refused like a thread the system refused,
// an error the caller reports.
#pragma once

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <mutex>

namespace dadavid {

// Beyond its stack, what a new thread may allocate as it starts: its share
// of the allocator's arenas and of the thread-local storage, with slack.
inline constexpr size_t kThreadStartRoom = size_t{16} << 20;

// What a thread just started may map before it is through its first
// allocations: the allocator makes a new heap for the thread's arena by
// mapping twice the heap's 64 MiB and trimming it.
inline constexpr size_t kConcurrentHeapRoom = size_t{128} << 20;

// Whether `bytes` of address space can be mapped now. The probe reserves
// nothing (no access, no swap) and is given back at once.
inline bool address_space_has_room(size_t bytes) noexcept {
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  munmap(p, bytes);
  return true;
}

namespace thread_start_detail {
inline std::mutex gate;
// Threads a `ThreadStart` started that are not yet prepared.
inline std::atomic<size_t> preparing{0};

// A fork waits for a start under way, and the child, which has none of
// the parent's other threads, has none preparing either.
inline void before_fork() {
  gate.lock();
}
inline void after_fork_in_parent() {
  gate.unlock();
}
inline void after_fork_in_child() {
  preparing.store(0, std::memory_order_relaxed);
  gate.unlock();
}
inline std::mutex& watched_gate() {
  static const bool watched =
      pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;
  (void)watched;
  return gate;
}
}  // namespace thread_start_detail

// The engine's thread starts, one at a time: a probe followed by the start
// it allowed, with the room of the threads started before and still making
// their first allocations held back. Otherwise two starts side by side
// would both find the same room, and a start that ends the process when
// it finds none after all (the OpenMP runtime's team) would end it.
class ThreadStart {
 public:
  ThreadStart() : lock_(thread_start_detail::watched_gate()) {}

  // Whether `bytes` fit beside what the threads still preparing may map.
  bool has_room(size_t bytes) const noexcept {
    const size_t preparing = thread_start_detail::preparing.load(std::memory_order_acquire);
    return address_space_has_room(bytes + preparing * kConcurrentHeapRoom);
  }
  // The thread just started calls `thread_prepared` once it is.
  void note_started() noexcept {
    thread_start_detail::preparing.fetch_add(1, std::memory_order_acq_rel);
  }

 private:
  std::lock_guard<std::mutex> lock_;
};

// Called by a thread a `ThreadStart` started, at the end of its preparation.
inline void thread_prepared() noexcept {
  thread_start_detail::preparing.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace dadavid
