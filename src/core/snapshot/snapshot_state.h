// `SnapshotState`: the part of an open handle that keeps the published CSR
// snapshot, the count of items written since it was last rebuilt, the
// pending delta for the matrices, and the generations that tell readers
// whether the snapshot and the matrices are current.
//
// Writers touch only the atomics and `delta_lock` (snapshot/delta_ops.h,
// snapshot/rebuild.h `note_writes`), so no commit waits for a build. Lock
// order: `build_lock`, then the matrices slot's lock, then `delta_lock`,
// which is held only for appends, tests and swaps.
//
// A fresh state counts as stale (write generation 1, snapshot generation 0),
// so the first reader that asks for a current snapshot builds one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/csr/csr_snapshot.h"
#include "core/snapshot/commit_clock.h"
#include "core/snapshot/pending_delta.h"
#include "core/snapshot/rebuild_control.h"
#include "core/snapshot/snapshot_cell.h"
#include "core/snapshot/thread_start.h"

namespace dadavid::core {

// Written items that make a background rebuild worth its O(n + m) pass.
inline constexpr uint64_t kRebuildThreshold = 1000;

using SnapshotPtr = std::shared_ptr<const CsrSnapshot>;
// How the background rebuild thread is started; false when it could not be.
using ThreadStarter = std::function<bool(std::function<void()>)>;

struct SnapshotState {
  // The published snapshot; readers load it without a lock and keep it as
  // long as they need it.
  SnapshotCell<const CsrSnapshot> current{std::make_shared<const CsrSnapshot>()};
  // Items written since the last rebuild accounting.
  std::atomic<uint64_t> pending_writes{0};
  // The part of `pending_writes` that the running background pass retires.
  std::atomic<uint64_t> writes_at_rebuild_start{0};
  std::mutex delta_lock;
  PendingDelta delta;  // guarded by `delta_lock`
  // Grows by the number of changed items of every committed write.
  std::atomic<uint64_t> write_generation{1};
  // The write generation that `current` / the matrices reflect. Written only
  // under `build_lock`; atomic because readers test them without it.
  std::atomic<uint64_t> csr_generation{0};
  std::atomic<uint64_t> matrix_generation{0};
  // The commits the views account for; shared with the property-column
  // caches of the same handle.
  std::shared_ptr<CommitClock> clock = std::make_shared<CommitClock>();
  // Snapshots built so far, published or private to one query. Tests read
  // it to see that a snapshot serves until something changes.
  std::atomic<uint64_t> csr_builds{0};
  // A background rebuild thread has been claimed.
  std::atomic<bool> rebuild_running{false};
  // Held by whoever builds or publishes a snapshot or matrices.
  std::mutex build_lock;

  // Shared with the background threads, which reach the other parts only
  // through it (see rebuild_control.h).
  std::shared_ptr<RebuildControl> rebuild_control = std::make_shared<RebuildControl>();

  // Set before the state is shared; tests replace it to observe or refuse
  // thread starts.
  ThreadStarter start_thread = start_detached_thread;
};

}  // namespace dadavid::core
