// `RebuildControl`: how the release of a handle stops its background
// rebuild threads and waits for them, so that the environment is closed
// when the release returns and the directory can be opened again at once.
//
// A rebuild thread holds the handle's parts only while it is inside (from
// `enter` to `leave`); a thread that has not entered yet holds no part, and
// once the handle is released it finds the control cancelled and does
// nothing. The running thread checks `cancelled` between the phases of a
// pass and ends early, publishing nothing.
//
// Not here: the passes themselves (rebuild.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace dadavid::core {

class RebuildControl {
 public:
  // False once the handle is being released: the thread must not take any
  // part of it. Otherwise the thread counts as inside until `leave`.
  bool enter() {
    std::lock_guard lock(mutex_);
    if (cancelled_.load()) return false;
    ++inside_;
    return true;
  }
  // Called after the thread has dropped its references to the handle's parts.
  void leave() {
    std::lock_guard lock(mutex_);
    --inside_;
    left_.notify_all();
  }
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

  // Called by the handle's release: no thread enters from now on, and the
  // ones inside have left when this returns.
  void cancel_and_wait() {
    std::unique_lock lock(mutex_);
    cancelled_.store(true);
    left_.wait(lock, [&] { return inside_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  int inside_ = 0;
  std::atomic<bool> cancelled_{false};
};

}  // namespace dadavid::core
