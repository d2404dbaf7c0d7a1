// Runs a piece of work on a thread of its own with a large stack, and waits
// for it. The front end parses (and validates) deeply nested texts this way,
// and the same helper serves every other "do this on a 256 MiB stack" need,
// so there is one place that starts, joins and reports such threads.
//
// The thread borrows the caller's data: the work is a callable run by
// reference, and the thread has always ended when the call returns. An
// exception escaping the work is caught on the thread and reported as a
// panic; it never crosses back.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <utility>

#include "base/result.h"

namespace dadavid::cypher {

inline constexpr size_t kLargeStackBytes = 268435456;  // 256 MiB

struct ThreadRunError {
  enum class Kind : uint8_t { Spawn, Panicked };
  Kind kind = Kind::Spawn;
  std::string system_text;  // the system's error text of a failed start
};

// Runs ctx through fn on a new thread with `stack_bytes` of stack and joins
// it. Fails when the thread cannot be started (fn has not run) or when fn
// ended by an exception.
Result<void, ThreadRunError> run_on_stack_thread(size_t stack_bytes, void (*fn)(void*), void* ctx);

template <class F>
Result<void, ThreadRunError> run_with_large_stack(F&& fn, size_t stack_bytes = kLargeStackBytes) {
  return run_on_stack_thread(
      stack_bytes, [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); },
      const_cast<void*>(static_cast<const void*>(&fn)));
}

// The texts of a parse thread's failures: "failed to spawn parse thread: "
// and the system's text, or "parse thread panicked".
std::string parse_thread_failure_text(const ThreadRunError& e);
// The same for the execution thread of a deep statement: "failed to spawn
// execution thread: " and the system's text, or "execution thread
// panicked".
std::string execution_thread_failure_text(const ThreadRunError& e);

}  // namespace dadavid::cypher
