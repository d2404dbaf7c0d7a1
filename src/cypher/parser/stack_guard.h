// Keeps the recursive grammar off the end of the stack. Before each nested
// parse the guard looks at how much stack is left: with at least 64 KiB the
// call runs directly, otherwise (or when the amount can't be determined) on
// a new thread with a 1 MiB stack of its own, joined before the call
// returns. So a deep parse is safe on any thread the caller happens to use.
//
// The stack bounds are looked up only once a parse has used 128 KiB, since
// the lookup is slow on a process's main thread; shallow parses never pay.
// One guard belongs to one parse and is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace dadavid::cypher {

// The stack left below the caller's frame on the calling thread, or 0 when
// it can't be determined. The thread's bounds are looked up once per thread
// (the lookup is slow on a process's main thread).
size_t stack_room_here() noexcept;

class StackGuard {
 public:
  static constexpr size_t kReserve = 64 * 1024;
  static constexpr size_t kSegment = 1024 * 1024;

  StackGuard() noexcept;

  // Runs fn(): here, or on a fresh segment. Returns false, without running
  // fn, when no segment could be had.
  template <class F>
  bool run(F&& fn) {
    if (enough_here()) {
      fn();
      return true;
    }
    return run_elsewhere(&invoke<F>, &fn);
  }

 private:
  template <class F>
  static void invoke(void* f) {
    (*static_cast<F*>(f))();
  }
  bool enough_here() noexcept;
  bool run_elsewhere(void (*fn)(void*), void* ctx);

  uintptr_t base_;       // where this stack (or segment) started being used
  uintptr_t limit_ = 0;  // lowest usable address; 0 while not looked up
  bool measured_ = false;
};

}  // namespace dadavid::cypher
