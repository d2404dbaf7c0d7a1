// Stopping long work from outside it: the cancellation hook.
//
// The code that starts a piece of work (the host's query call) may install,
// for the current thread and the scope's life, a hook that says whether the
// work should stop. Loops that can run long (each pull of the row pipeline,
// the rows of a write, an executor's batches) poll `cancel_requested()` at
// their batch boundaries and end with `kCancelledMessage` as their error
// when it answers yes; the statement then fails as any failed statement
// does, and a write leaves nothing.
//
// Polling is cheap: with no hook it is one thread-local read, and the hook
// itself is asked at most once per `kCancelPollInterval` (it may take a lock
// the host shares, such as an interpreter lock). Once it has said yes, every
// later poll in the scope says yes without asking again. Work handed to
// another thread sees no hook unless that thread installs one itself: a
// `CancelRelay` carries the answer of the starting thread's hook to it.
//
// A write can stop only up to its commit. `cancel_at_commit()` marks that
// point: it asks the hook one last time and, unless the answer is to stop,
// settles the scope, after which polls answer no without asking. So the
// commit and what follows it (the publication, a snapshot rebuild) run to
// their end and the call returns what it did; an interrupt that comes then
// is the host's to hand on after the call. Work made of several commits
// that may stop between them (the statements of a multi-statement text)
// opens the scope again before each further one (commit_point.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"

namespace dadavid {

struct CancelHook {
  bool (*requested)(void* context) = nullptr;
  void* context = nullptr;
  // Optional. Told when the scope settles (true) and opens again (false),
  // for a hook whose answers are read on another thread (`CancelRelay`). A
  // true answer to settling means a stop came first: the scope stops
  // instead.
  bool (*settle)(void* context, bool settled) = nullptr;
  // Optional, for the test holds of base/test_point.h only: whether an
  // interrupt has arrived, asked of a settled scope without acting on it.
  bool (*arrived)(void* context) = nullptr;
};

inline constexpr std::chrono::milliseconds kCancelPollInterval{2};
inline constexpr std::string_view kCancelledMessage = "query interrupted";

namespace cancel_detail {

struct ThreadState {
  CancelHook hook;
  std::chrono::steady_clock::time_point next_poll{};
  bool cancelled = false;
  bool settled = false;  // past a commit: polls answer no
};

inline ThreadState& thread_state() {
  thread_local ThreadState state;
  return state;
}

}  // namespace cancel_detail

// Installs `hook` on the current thread; the previous one is back after.
class CancelScope {
 public:
  explicit CancelScope(CancelHook hook) : saved_(cancel_detail::thread_state()) {
    cancel_detail::thread_state() = cancel_detail::ThreadState{hook, {}, false, false};
  }
  ~CancelScope() { cancel_detail::thread_state() = saved_; }
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  cancel_detail::ThreadState saved_;
};

namespace cancel_detail {

// Asks the hook now, whatever the interval.
inline bool ask(ThreadState& s) {
  if (s.cancelled) return true;
  s.next_poll = std::chrono::steady_clock::now() + kCancelPollInterval;
  s.cancelled = s.hook.requested(s.hook.context);
  return s.cancelled;
}

}  // namespace cancel_detail

// Whether the work on this thread should stop now.
inline bool cancel_requested() {
  cancel_detail::ThreadState& s = cancel_detail::thread_state();
  if (!s.hook.requested || s.settled) return false;
  if (s.cancelled) return true;
  if (std::chrono::steady_clock::now() < s.next_poll) return false;
  return cancel_detail::ask(s);
}

// Whether a poll of this scope has answered yes, without asking again:
// after a failure, whether it was the stop.
inline bool cancel_was_requested() {
  return cancel_detail::thread_state().cancelled;
}

// The last chance to stop before a commit (a write transaction's, the
// rename that publishes a file): true when the work is to stop, with
// nothing committed. Otherwise the scope is settled from here on; a scope
// settled already stays so, so a second commit of the same work (the other
// side of a UNION) runs on. Commits call it through `stop_before_commit`
// (commit_point.h).
inline bool cancel_at_commit() {
  cancel_detail::ThreadState& s = cancel_detail::thread_state();
  if (!s.hook.requested || s.settled) return false;
  if (cancel_detail::ask(s)) return true;
  if (s.hook.settle && s.hook.settle(s.hook.context, true)) {
    s.cancelled = true;
    return true;
  }
  s.settled = true;
  return false;
}

// Whether the scope has passed a commit.
inline bool cancel_settled() {
  return cancel_detail::thread_state().settled;
}

// Before a further commit of work that may stop between its commits: opens
// a settled scope again, so that polls ask the hook once more.
inline void cancel_reopen() {
  cancel_detail::ThreadState& s = cancel_detail::thread_state();
  if (!s.settled) return;
  s.settled = false;
  if (s.hook.settle) s.hook.settle(s.hook.context, false);
}

// Asks the hook now, whatever the interval: whether to stop.
inline bool cancel_requested_now() {
  cancel_detail::ThreadState& s = cancel_detail::thread_state();
  if (!s.hook.requested || s.settled) return false;
  return cancel_detail::ask(s);
}

// For a loop that returns `Result<_, std::string>`: the cancelled error, or
// nothing when the work goes on.
inline Result<void, std::string> check_cancelled() {
  if (cancel_requested()) return err(std::string(kCancelledMessage));
  return {};
}

// For a loop of many small steps (the elements of a list): polls once every
// `kCancelStride` steps, so most steps cost one increment.
class CancelStride {
 public:
  static constexpr uint32_t kCancelStride = 256;
  Result<void, std::string> step() {
    if (++steps_ % kCancelStride != 0) return {};
    return check_cancelled();
  }

 private:
  uint32_t steps_ = 0;
};

// Whether the current thread has a hook installed.
inline bool cancel_hook_installed() {
  return cancel_detail::thread_state().hook.requested != nullptr;
}

// The answer of one thread's hook, for the threads it hands work to. It is
// made on the thread whose hook counts (the owner); only the owner asks the
// hook, every other thread reads a flag. So a worker touches no
// thread-local state (a thread started by a library may not be able to
// allocate any under memory pressure) and takes no lock the host shares.
//
// A thread that runs work for the owner while the owner waits gets
// `hook()` installed in a scope of its own, and the owner calls `poll()`
// while it waits.
class CancelRelay {
 public:
  CancelRelay() : owner_(std::this_thread::get_id()) {}
  CancelRelay(const CancelRelay&) = delete;
  CancelRelay& operator=(const CancelRelay&) = delete;

  // Whether the work should stop: asked of the hook on the owning thread,
  // read from the flag on any other.
  bool requested() noexcept {
    if (stop_.load(std::memory_order_relaxed)) return true;
    if (std::this_thread::get_id() == owner_) poll();
    return stop_.load(std::memory_order_relaxed);
  }
  // On the owning thread only: asks the hook and keeps its answer, unless
  // the work has passed its commit (the owner's hook is then not asked, so
  // an interrupt that comes meanwhile stays the host's to hand on).
  void poll() noexcept {
    std::lock_guard lock(settle_mutex_);
    if (settled_) return;
    if (cancel_requested()) stop_.store(true, std::memory_order_relaxed);
  }
  // A hook that reads the flag, for a thread the owner waits on.
  CancelHook hook() noexcept { return CancelHook{&read_flag, this, &settle}; }

 private:
  static bool read_flag(void* relay) noexcept {
    return static_cast<CancelRelay*>(relay)->stop_.load(std::memory_order_relaxed);
  }
  // Settling and the owner's poll exclude each other, so a stop the owner
  // learns of is either seen before the commit or never asked for.
  static bool settle(void* context, bool settled) noexcept {
    auto* relay = static_cast<CancelRelay*>(context);
    std::lock_guard lock(relay->settle_mutex_);
    if (settled && relay->stop_.load(std::memory_order_relaxed)) return true;
    relay->settled_ = settled;
    return false;
  }

  std::atomic<bool> stop_{false};
  std::thread::id owner_;
  std::mutex settle_mutex_;
  bool settled_ = false;
};

}  // namespace dadavid
