// Runs a piece of work on a thread with a large stack and waits for it. The
// front end parses (and validates) deeply nested texts this way, and deep
// statements execute this way, so there is one place that runs, waits for
// and reports such work. The threads come from one process-wide pool
// (stack_thread_pool.h), so a text pays a hand-off, not a thread start.
//
// The work borrows the caller's data: it is a callable run by reference,
// and it has always ended when the call returns. An exception escaping it
// is caught on the large-stack thread and carried back in the error (its
// kind is Panicked); it never unwinds across threads by itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/cancel.h"
#include "base/result.h"
#include "cypher/entry/stack_thread_pool.h"

namespace dadavid::cypher {

inline constexpr size_t kLargeStackBytes = 268435456;  // 256 MiB
// The stack a statement that is not deep may use on the calling thread. A
// caller with less left (a thread made with a small stack) hands even a
// shallow statement to a large-stack thread.
inline constexpr size_t kShallowStatementStack = 1048576;  // 1 MiB

// Whether a statement runs on the calling thread: it is not deep, and the
// thread has the room a shallow statement may take.
bool runs_on_calling_thread(bool deep) noexcept;

// The process's pool of 256 MiB threads: at most 4 idle, an idle one exits
// after 30 s. Made on first use, never destroyed (its threads are detached),
// and emptied in the child of a fork.
StackThreadPool& large_stack_pool();

// Runs fn() on a large-stack thread of `pool` and waits for it. When the
// calling thread has a cancellation hook, the work can be cancelled as on
// the calling thread: the caller asks its hook while it waits, and the
// large-stack thread reads the answer through a relay.
template <class F>
Result<void, ThreadRunError> run_with_large_stack(F&& fn,
                                                  StackThreadPool& pool = large_stack_pool()) {
  using Fn = std::remove_reference_t<F>;
  if (!cancel_hook_installed())
    return pool.run([](void* p) { (*static_cast<Fn*>(p))(); },
                    const_cast<void*>(static_cast<const void*>(&fn)));
  CancelRelay relay;
  auto body = [&] {
    CancelScope scope(relay.hook());
    fn();
  };
  using Body = decltype(body);
  return pool.run(
      [](void* p) { (*static_cast<Body*>(p))(); }, &body,
      {[](void* r) { static_cast<CancelRelay*>(r)->poll(); }, &relay, kCancelPollInterval});
}

// The same for work with a result: what fn() returned, moved back to the
// calling thread.
template <class F>
Result<std::invoke_result_t<F&>, ThreadRunError> call_with_large_stack(
    F&& fn, StackThreadPool& pool = large_stack_pool()) {
  using T = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<T>) {
    return run_with_large_stack(fn, pool);
  } else {
    std::optional<T> out;
    auto body = [&] { out.emplace(fn()); };
    auto ran = run_with_large_stack(body, pool);
    if (!ran.ok()) return err(std::move(ran).error());
    return std::move(*out);
  }
}

// The texts of a parse thread's failures: "failed to spawn parse thread: "
// and the system's text, or "parse thread panicked".
std::string parse_thread_failure_text(const ThreadRunError& e);
// The same for the execution thread of a deep statement: "failed to spawn
// execution thread: " and the system's text, or "execution thread
// panicked".
std::string execution_thread_failure_text(const ThreadRunError& e);

}  // namespace dadavid::cypher
