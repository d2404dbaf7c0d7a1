// Making the matrices current: the sufficiency tests, the full rebuild path
// and the patch path with its re-check of removed pairs.
#include "core/snapshot/matrices_sync.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "core/snapshot/delta_ops.h"
#include "core/snapshot/rebuild.h"
#include "core/store/reads.h"

namespace dadavid::core {

namespace {

bool matrices_current(const SnapshotRefs& r, bool pagerank, bool weighted) {
  const MatricesStatus m = matrices_status(r.slot);
  const bool sufficient =
      m.present && (!pagerank || m.tiers.pagerank) && (!weighted || m.tiers.weighted);
  return sufficient && r.state.write_generation.load() == r.state.matrix_generation.load() &&
         pending_delta_empty(r.state);
}

// The removed pairs that no remaining edge keeps connected.
CoreResult<std::vector<NodePair>> pairs_still_removed(const GraphStorage& s,
                                                      const std::vector<NodePair>& removed) {
  std::vector<NodePair> out;
  if (removed.empty()) return out;
  lmdb::Txn txn = DADAVID_TRY(begin_own_read(s));
  for (const NodePair& p : removed) {
    const auto entries = DADAVID_TRY(read_adj_entries(s, txn, p.first, AdjDirection::Outgoing));
    const bool kept = std::any_of(entries.begin(), entries.end(),
                                  [&](const AdjEntry& e) { return e.neighbour == p.second; });
    if (!kept) out.push_back(p);
  }
  return out;
}

}  // namespace

CoreResult<void> ensure_matrices(const GraphHandle& h, bool pagerank, bool weighted) {
  return ensure_matrices(SnapshotRefs::of(h), pagerank, weighted);
}

CoreResult<void> ensure_matrices(const SnapshotRefs& r, bool pagerank, bool weighted) {
  if (!matrices_status(r.slot).builder) return err(no_matrix_builder_error());
  if (matrices_current(r, pagerank, weighted)) return {};
  std::lock_guard build(r.state.build_lock);
  if (matrices_current(r, pagerank, weighted)) return {};
  return rebuild_snapshot(r, pagerank, weighted);
}

CoreResult<void> sync_matrices(const GraphHandle& h) {
  return sync_matrices(SnapshotRefs::of(h));
}

CoreResult<void> sync_matrices(const SnapshotRefs& r) {
  SnapshotState& st = r.state;
  const MatricesStatus m = matrices_status(r.slot);
  if (!m.builder) return err(no_matrix_builder_error());
  if (m.present && pending_delta_empty(st)) return {};

  std::lock_guard build(st.build_lock);
  if (!matrices_status(r.slot).present || pending_needs_full_rebuild(st))
    return rebuild_snapshot(r, false, false);
  if (pending_delta_empty(st)) return {};

  std::unique_lock slot(r.slot.lock);
  PendingDelta taken = take_pending_delta(st);
  if (taken.needs_full_rebuild || !r.slot.matrices) {
    // A writer flagged a full rebuild since the test above.
    slot.unlock();
    return rebuild_snapshot(r, false, false);
  }
  if (taken.new_nodes.empty() && taken.added_edges.empty() && taken.removed_edges.empty())
    return {};
  auto removals = pairs_still_removed(r.storage, taken.removed_edges);
  CoreResult<void> applied =
      removals.ok() ? r.slot.matrices->apply_delta(taken.new_nodes, taken.added_edges, *removals)
                    : CoreResult<void>(err(std::move(removals).error()));
  // The taken changes are gone from the delta; without this flag the next
  // sync would find the delta empty and call the matrices current.
  if (!applied.ok()) mark_needs_full_rebuild(st);
  return applied;
}

}  // namespace dadavid::core
