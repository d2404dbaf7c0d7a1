// The snapshot rebuild paths: background passes with their write
// accounting, the synchronous full rebuild and the reader's `ensure_csr`.
#include "core/snapshot/rebuild.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "core/csr/build_csr.h"
#include "core/snapshot/delta_ops.h"

namespace dadavid::core {

namespace {

// Swaps a finished snapshot in; returns the replaced one so that the caller
// frees it after releasing its locks. Published snapshots carry no weights.
SnapshotPtr publish_snapshot(SnapshotState& st, CsrSnapshot&& snap, uint64_t generation) {
  snap.out_weights.reset();
  SnapshotPtr old = st.current.exchange(std::make_shared<const CsrSnapshot>(std::move(snap)));
  st.csr_generation.store(generation);
  return old;
}

// Every snapshot build goes through here, so that they can be counted.
CoreResult<CsrSnapshot> counted_build(SnapshotState& st, const GraphStorage& s, bool weighted,
                                      const lmdb::Txn* txn = nullptr) {
  st.csr_builds.fetch_add(1, std::memory_order_relaxed);
  return txn ? build_csr_in(s, *txn, weighted) : build_csr(s, weighted);
}

// Whether the published snapshot holds the state the query's transaction
// reads: no commit between the two changed the graph.
bool serves_query(const GraphHandle& h, const CsrSnapshot& published, const lmdb::Txn& query) {
  return views_unchanged_between(*h.snapshot->clock, published.txn, query.id());
}

// Retires the items the finished pass covered. `pending_writes` is lowered
// with a saturating compare-and-swap because a synchronous rebuild may have
// zeroed it meanwhile. Returns whether another pass is due.
bool account_pass(SnapshotState& st) {
  const uint64_t taken = st.writes_at_rebuild_start.exchange(0);
  uint64_t before = st.pending_writes.load();
  uint64_t after;
  do {
    after = before >= taken ? before - taken : 0;
  } while (!st.pending_writes.compare_exchange_weak(before, after));
  if (after < kRebuildThreshold) {
    st.rebuild_running.store(false);
    return false;
  }
  st.writes_at_rebuild_start.store(after);
  return true;
}

// A failed background pass: the pending count stays, so the next write
// (still at or above the threshold) starts a new thread.
bool abandon_pass(SnapshotState& st) {
  mark_needs_full_rebuild(st);
  st.writes_at_rebuild_start.store(0);
  st.rebuild_running.store(false);
  return false;
}

// The handle is being released: nothing is published, nothing is due.
bool cancel_pass(SnapshotState& st) {
  st.writes_at_rebuild_start.store(0);
  st.rebuild_running.store(false);
  return false;
}

// One background pass under `build_lock`; returns whether another is due.
// The release of the handle is checked for between the phases, so that it
// waits for at most one phase.
bool run_background_pass(const SnapshotRefs& r) {
  SnapshotState& st = r.state;
  const RebuildControl& control = *st.rebuild_control;
  if (control.cancelled()) return cancel_pass(st);
  std::unique_lock build(st.build_lock);
  if (control.cancelled()) return cancel_pass(st);
  const uint64_t g = st.write_generation.load();
  clear_pending_delta(st);
  // Matrices are rebuilt only when they have been built before.
  const MatricesStatus m = matrices_status(r.slot);
  auto snap = counted_build(st, r.storage, m.present && m.tiers.weighted);
  if (control.cancelled()) return cancel_pass(st);
  if (!snap.ok()) return abandon_pass(st);
  if (!m.present) {
    SnapshotPtr old = publish_snapshot(st, std::move(*snap), g);
    return account_pass(st);
  }
  if (!m.builder) return abandon_pass(st);
  auto fresh = m.builder(*snap, m.tiers, r.thread_count.load(std::memory_order_relaxed));
  if (control.cancelled()) return cancel_pass(st);
  if (!fresh.ok()) return abandon_pass(st);

  std::unique_ptr<Matrices> old_matrices;
  SnapshotPtr old_snapshot;
  std::unique_lock slot(r.slot.lock);
  old_matrices = std::exchange(r.slot.matrices, std::move(*fresh));
  old_snapshot = publish_snapshot(st, std::move(*snap), g);
  st.matrix_generation.store(g);
  const bool again = account_pass(st);
  slot.unlock();
  return again;
}

// What a background thread takes with it: the control by reference count,
// the four parts only weakly until it has entered.
struct RebuildJob {
  std::shared_ptr<RebuildControl> control;
  std::weak_ptr<GraphStorage> storage;
  std::weak_ptr<SnapshotState> state;
  std::weak_ptr<MatricesSlot> slot;
  std::weak_ptr<std::atomic<uint32_t>> threads;

  void operator()() const {
    if (!control->enter()) return;
    // Left after `run_entered` has dropped the parts, so that a waiting
    // release closes the environment itself.
    struct Leave {
      RebuildControl& c;
      ~Leave() { c.leave(); }
    } leave{*control};
    run_entered();
  }

  void run_entered() const {
    auto st = state.lock();
    auto s = storage.lock();
    auto sl = slot.lock();
    auto tc = threads.lock();
    // Entered before the release began, so all four are alive.
    if (st && s && sl && tc) rebuild_snapshot_thread(SnapshotRefs{*s, *st, *sl, *tc});
  }
};

}  // namespace

void note_writes(const GraphHandle& h, uint64_t n) {
  SnapshotState& st = *h.snapshot;
  const uint64_t total = st.pending_writes.fetch_add(n) + n;
  if (total < kRebuildThreshold) return;
  if (st.rebuild_running.exchange(true)) return;
  st.writes_at_rebuild_start.store(total);
  // While it runs the thread holds its own references, and the handle's
  // release cancels and waits for it (rebuild_control.h).
  RebuildJob body{st.rebuild_control, h.storage, h.snapshot, h.matrices, h.thread_count};
  if (!st.start_thread(std::move(body))) {
    // The write has committed and must not be reported as failed; drop the
    // claim so that a later write or reader rebuilds.
    st.writes_at_rebuild_start.store(0);
    st.rebuild_running.store(false);
  }
}

void rebuild_snapshot_thread(const SnapshotRefs& r) {
  try {
    while (run_background_pass(r)) {
    }
  } catch (...) {
    // Out of memory during a build: the pass failed like any other build.
    abandon_pass(r.state);
  }
}

SnapshotPtr load_snapshot(const GraphHandle& h) {
  return h.snapshot->current.load();
}

CoreResult<void> ensure_csr(const GraphHandle& h) {
  return ensure_csr(SnapshotRefs::of(h));
}

bool published_snapshot_serves(const GraphHandle& h) {
  if (thread_reads_own_writes(*h.storage->env)) return false;
  if (const lmdb::Txn* query = thread_read_snapshot(*h.storage->env))
    return serves_query(h, *load_snapshot(h), *query);
  const SnapshotState& st = *h.snapshot;
  return st.write_generation.load() == st.csr_generation.load();
}

CoreResult<SnapshotPtr> reading_snapshot(const GraphHandle& h) {
  // A write statement's own changes are in no published snapshot.
  if (thread_reads_own_writes(*h.storage->env))
    return std::make_shared<const CsrSnapshot>(DADAVID_TRY(
        counted_build(*h.snapshot, *h.storage, false, thread_write_view(*h.storage->env))));
  const lmdb::Txn* query = thread_read_snapshot(*h.storage->env);
  if (query) {
    SnapshotPtr published = load_snapshot(h);
    if (serves_query(h, *published, *query)) return published;
  }
  DADAVID_TRY(ensure_csr(h));
  SnapshotPtr published = load_snapshot(h);
  if (!query || serves_query(h, *published, *query)) return published;
  return std::make_shared<const CsrSnapshot>(
      DADAVID_TRY(counted_build(*h.snapshot, *h.storage, false, query)));
}

CoreResult<void> ensure_csr(const SnapshotRefs& r) {
  SnapshotState& st = r.state;
  if (st.write_generation.load() == st.csr_generation.load()) return {};
  std::lock_guard build(st.build_lock);
  const uint64_t g = st.write_generation.load();
  if (g == st.csr_generation.load()) return {};  // built by whoever held the lock before
  CsrSnapshot snap = DADAVID_TRY(counted_build(st, r.storage, false));
  SnapshotPtr old;
  std::unique_lock slot(r.slot.lock);
  old = publish_snapshot(st, std::move(snap), g);
  slot.unlock();
  return {};
}

CoreResult<void> rebuild_snapshot(const SnapshotRefs& r, bool pagerank, bool weighted) {
  SnapshotState& st = r.state;
  const MatricesStatus m = matrices_status(r.slot);
  // Tiers once built stay.
  const MatrixTiers tiers =
      m.present ? MatrixTiers{pagerank || m.tiers.pagerank, weighted || m.tiers.weighted}
                : MatrixTiers{pagerank, weighted};
  const uint64_t g = st.write_generation.load();
  clear_pending_delta(st);
  auto snap = counted_build(st, r.storage, m.builder && tiers.weighted);
  if (!snap.ok()) {
    mark_needs_full_rebuild(st);
    return err(std::move(snap).error());
  }
  std::unique_ptr<Matrices> fresh;
  if (m.builder) {
    auto built = m.builder(*snap, tiers, r.thread_count.load(std::memory_order_relaxed));
    if (!built.ok()) {
      mark_needs_full_rebuild(st);
      return err(std::move(built).error());
    }
    fresh = std::move(*built);
  }

  std::unique_ptr<Matrices> old_matrices;
  SnapshotPtr old_snapshot;
  std::unique_lock slot(r.slot.lock);
  if (fresh) {
    old_matrices = std::exchange(r.slot.matrices, std::move(fresh));
    st.matrix_generation.store(g);
  }
  old_snapshot = publish_snapshot(st, std::move(*snap), g);
  st.pending_writes.store(0);
  st.writes_at_rebuild_start.store(0);
  st.rebuild_running.store(false);
  slot.unlock();
  return {};
}

CoreResult<void> rebuild_snapshot_locked(const GraphHandle& h) {
  SnapshotRefs r = SnapshotRefs::of(h);
  std::lock_guard build(r.state.build_lock);
  return rebuild_snapshot(r, false, false);
}

}  // namespace dadavid::core
