// A small pool of threads with large stacks that run one job at a time each.
//
// Starting a thread with a 256 MiB stack (mapping the stack, creating the
// thread, joining and unmapping it) costs several times what parsing a
// typical query text does, and most real texts nest deeply enough to need
// one. So the threads are started lazily, kept after their job and handed
// the next one. A job is a function and its context, run by reference: the
// caller blocks until the job has ended, so the job may borrow the caller's
// data exactly as on a thread of its own.
//
// The pool never makes a caller wait for a free thread: when none is idle it
// starts another, so a job that itself runs a job on the pool (a statement
// running statements) cannot deadlock. Threads beyond `max_idle` exit after
// their job, and an idle thread exits after `idle_timeout`, which gives its
// stack back. Threads are detached; they hold the pool's shared state, so a
// pool may be destroyed while its threads still wind down.
//
// Not here: which work needs a large stack, and the texts of failures
// (parse_thread.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "base/result.h"

namespace dadavid::cypher {

struct ThreadRunError {
  enum class Kind : uint8_t { Spawn, Panicked };
  Kind kind = Kind::Spawn;
  std::string system_text;  // the system's error text of a failed start
  // What escaped the job, for a caller that wants to rethrow or inspect it.
  std::exception_ptr panic;
};

class StackThreadPool {
 public:
  struct Options {
    size_t stack_bytes = 0;
    size_t max_idle = 4;
    std::chrono::milliseconds idle_timeout{30000};
  };

  explicit StackThreadPool(Options options);
  // Idle threads exit; busy ones exit after their job. Does not wait.
  ~StackThreadPool();
  StackThreadPool(const StackThreadPool&) = delete;
  StackThreadPool& operator=(const StackThreadPool&) = delete;

  // What the caller does while it waits: `fn(ctx)` about every `every`.
  struct WhileWaiting {
    void (*fn)(void*) = nullptr;
    void* ctx = nullptr;
    std::chrono::milliseconds every{0};
  };

  // Runs fn(ctx) on a pool thread and waits for it. Fails when no thread
  // was idle and none could be started (fn has not run), or when fn ended
  // by an exception, which is caught on the pool thread and carried back.
  Result<void, ThreadRunError> run(void (*fn)(void*), void* ctx, WhileWaiting waiting);
  Result<void, ThreadRunError> run(void (*fn)(void*), void* ctx) {
    return run(fn, ctx, WhileWaiting{});
  }

  size_t idle_threads() const;
  // Threads started since the pool was made, for telling reuse from start.
  uint64_t threads_started() const;

  // In the child of a fork: the parent's threads do not exist there and its
  // locks may be held, so the old state is abandoned untouched and the pool
  // starts empty.
  void forget_threads_after_fork();

  struct State;

 private:
  Options options_;
  std::shared_ptr<State> state_;
};

}  // namespace dadavid::cypher
