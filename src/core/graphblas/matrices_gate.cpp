// The matrices gate of the graph algorithms.
#include "core/graphblas/matrices_gate.h"

#include <mutex>
#include <shared_mutex>

#include "core/graphblas/grb_init.h"
#include "core/snapshot/matrices_sync.h"
#include "core/snapshot/rebuild.h"
#include "core/threads/engine_threads.h"

namespace dadavid::core {

namespace {

const GraphMatrices* held_matrices(const MatricesSlot& slot) {
  return dynamic_cast<const GraphMatrices*>(slot.matrices.get());
}

bool serves(const GraphMatrices* m, const SnapshotState& st, MatrixTiers tiers,
            bool same_index_space) {
  if (!m) return false;
  if ((tiers.pagerank && !m->has_pagerank) || (tiers.weighted && !m->has_weighted)) return false;
  if (!same_index_space) return true;
  return !m->patched && st.matrix_generation.load() == st.csr_generation.load();
}

}  // namespace

CoreError matrices_not_initialized() {
  return CoreError::corrupt("matrices not initialized");
}

CoreResult<void> with_current_matrices(const GraphHandle& h, MatrixTiers tiers,
                                       bool same_index_space, const MatricesTask& task) {
  DADAVID_TRY(ensure_matrices(h, tiers.pagerank, tiers.weighted));
  MatricesSlot& slot = *h.matrices;
  {
    std::shared_lock read(slot.lock);
    const GraphMatrices* m = held_matrices(slot);
    if (serves(m, *h.snapshot, tiers, same_index_space)) {
      SnapshotPtr snap = load_snapshot(h);
      return task(*m, *snap);
    }
  }
  // A rebuild published both under the build lock, which stays held until
  // the task is done, so nothing replaces them in between.
  std::lock_guard build(h.snapshot->build_lock);
  DADAVID_TRY(rebuild_snapshot(SnapshotRefs::of(h), tiers.pagerank, tiers.weighted));
  std::shared_lock read(slot.lock);
  const GraphMatrices* m = held_matrices(slot);
  if (!m) return err(matrices_not_initialized());
  SnapshotPtr snap = load_snapshot(h);
  return task(*m, *snap);
}

CoreResult<void> with_synced_matrices(const GraphHandle& h, const SyncedMatricesTask& task) {
  DADAVID_TRY(sync_matrices(h));
  std::shared_lock read(h.matrices->lock);
  return task(held_matrices(*h.matrices));
}

CoreResult<void> set_thread_count(const GraphHandle& h, int32_t n) {
  h.thread_count->store(static_cast<uint32_t>(n), std::memory_order_relaxed);
  // Between statements: the workers and this thread's team grow to the new
  // count before any statement runs with it.
  grow_engine_threads(n);
  bool present;
  {
    std::shared_lock read(h.matrices->lock);
    present = h.matrices->matrices != nullptr;
  }
  if (!present) return {};
  return apply_thread_count(n);
}

}  // namespace dadavid::core
