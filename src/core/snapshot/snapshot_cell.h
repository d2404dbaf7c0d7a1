// `SnapshotCell`: the swappable shared reference through which a snapshot is
// published. A reader copies the reference out and keeps that snapshot for
// as long as it holds it; a publisher swaps a finished one in. Either sees
// a whole snapshot, never a half-built one.
//
// A mutex held only for the copy or the swap, rather than
// std::atomic<std::shared_ptr>: libstdc++ 12 releases that one's internal
// lock with relaxed ordering after a load, which leaves the load's read of
// the pointer unordered against a later exchange's write (ThreadSanitizer
// reports it as a race).
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace dadavid::core {

template <class T>
class SnapshotCell {
 public:
  explicit SnapshotCell(std::shared_ptr<T> initial) : ptr_(std::move(initial)) {}
  SnapshotCell(const SnapshotCell&) = delete;
  SnapshotCell& operator=(const SnapshotCell&) = delete;

  std::shared_ptr<T> load() const {
    std::lock_guard lock(mutex_);
    return ptr_;
  }
  // Returns the replaced reference, so that the caller decides where the
  // old value is freed (never under this mutex).
  std::shared_ptr<T> exchange(std::shared_ptr<T> next) {
    std::lock_guard lock(mutex_);
    ptr_.swap(next);
    return next;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> ptr_;
};

}  // namespace dadavid::core
