// Accounting for commits and the staling of the views on a foreign one.
#include "core/commit_sync.h"

#include <thread>

#include "core/columns/property_columns_cache.h"
#include "core/snapshot/delta_ops.h"
#include "core/vector/vector_index.h"

namespace dadavid::core {

namespace {

// How long a reader waits for this handle's own commit to be published
// before it stales the views instead (always sound, only slower).
constexpr int kPublishWaitYields = 20000;

void raise_to(std::atomic<uint64_t>& a, uint64_t v) {
  uint64_t cur = a.load();
  while (cur < v && !a.compare_exchange_weak(cur, v)) {
  }
}

// Another process committed up to `txn_id`; what it changed is unknown.
void stale_views(const GraphHandle& h, uint64_t txn_id) {
  SnapshotState& st = *h.snapshot;
  // The generation moves first: snapshot, matrices, statistics and hop
  // probes all compare against it.
  st.write_generation.fetch_add(1);
  raise_to(st.clock->changed_txn, txn_id);
  mark_needs_full_rebuild(st);
  h.node_columns->invalidate_all(txn_id);
  h.edge_columns->invalidate_all(txn_id);
  register_vector_index(*h.extensions, nullptr);
}

void account_slow(const GraphHandle& h, uint64_t txn_id) {
  CommitClock& clock = *h.snapshot->clock;
  for (int waited = 0;; ++waited) {
    const uint64_t seen = clock.seen_txn.load();
    if (txn_id <= seen) return;
    const uint64_t own = clock.own_txn.load();
    if (own == seen + 1 && own <= txn_id && waited < kPublishWaitYields) {
      std::this_thread::yield();
      continue;
    }
    // The views go stale before `seen_txn` moves, so that nobody trusts
    // them for a state they do not reflect.
    stale_views(h, txn_id);
    raise_to(clock.seen_txn, txn_id);
    return;
  }
}

}  // namespace

void account_commits(const GraphHandle& h, uint64_t txn_id) {
  if (txn_id <= h.snapshot->clock->seen_txn.load(std::memory_order_acquire)) return;
  account_slow(h, txn_id);
}

uint64_t visible_last_txn(const GraphStorage& s) {
  const uint64_t last = s.env->last_txn_id();
  // A committing writer writes its meta page (durably, which takes a disk
  // flush) before it hands the new id to readers: meanwhile the meta pages
  // name a commit that a read transaction begun now does not see yet. Views
  // built from such a transaction would be taken for a state they lack, so
  // the id counts only once readers see it.
  for (;;) {
    auto txn = lmdb::Txn::begin_read(s.env);
    // A reader that cannot begin builds no view either; the id stands.
    if (!txn.ok() || txn->id() >= last) return last;
    std::this_thread::yield();
  }
}

void account_commits(const GraphHandle& h) {
  const uint64_t last = h.storage->env->last_txn_id();
  // Nothing new since the last check: the usual case costs no transaction.
  if (last <= h.snapshot->clock->seen_txn.load(std::memory_order_acquire)) return;
  account_slow(h, visible_last_txn(*h.storage));
}

OwnWrite::OwnWrite(const GraphHandle& h, const lmdb::Txn& txn) : h_(h), txn_(txn.id()) {
  // The writer lock of LMDB is held: nothing commits between the state this
  // transaction reads and its own commit.
  account_commits(h, txn_ - 1);
  h.snapshot->clock->own_txn.store(txn_);
}

OwnWrite::~OwnWrite() {
  CommitClock& clock = *h_.snapshot->clock;
  if (committed_) raise_to(clock.seen_txn, txn_);
  clock.own_txn.store(0);
}

void OwnWrite::committed(const lmdb::Txn& txn) {
  committed_ = txn.wrote();
}

uint64_t own_write_txn(const GraphHandle& h) {
  return h.snapshot->clock->own_txn.load();
}

void note_own_change(const GraphHandle& h) {
  CommitClock& clock = *h.snapshot->clock;
  raise_to(clock.changed_txn, clock.own_txn.load());
}

}  // namespace dadavid::core
