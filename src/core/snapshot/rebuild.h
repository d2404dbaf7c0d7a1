// Keeping the published CSR snapshot current: counting written items and
// starting the background rebuild, the synchronous rebuilds, and the
// readers' entry points `ensure_csr` and `load_snapshot`.
//
// Writers call only `note_writes` (after their commit, under the writer
// lock); it never waits for a build. Whoever builds or publishes holds the
// state's `build_lock`; a reader loads the published snapshot without any
// lock and sees either the old or the new one, never a half-built one.
//
// Not here: the matrices entry points (matrices_sync.h) and the publication
// of a whole write (publish.h).
#pragma once

#include <cstdint>

#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/snapshot/snapshot_refs.h"

namespace dadavid::core {

// Counts n written items; once 1000 or more are pending and no background
// rebuild is claimed, claims one and starts its thread. When the thread
// cannot be started the claim is dropped and the write still succeeds: the
// count stays, so a later write retries, and readers rebuild through
// `ensure_csr` because the write generation has moved.
void note_writes(const GraphHandle& h, uint64_t n);

// The published snapshot; stays valid while held, whatever is published
// later.
SnapshotPtr load_snapshot(const GraphHandle& h);

// Makes the published snapshot reflect the present write generation,
// building it on this thread when it does not. Leaves the delta and the
// matrices alone.
CoreResult<void> ensure_csr(const GraphHandle& h);
CoreResult<void> ensure_csr(const SnapshotRefs& r);

// The snapshot a reader on this thread reads: with a query snapshot
// installed (core/query_snapshot.h), one of exactly the state the query
// reads: the published one when it is of that state or, once made current,
// becomes it; else a private one built through the query's transaction.
// Inside a write statement that has written (store/read_snapshot.h), a
// private one built through its transaction, at the cost of a full build:
// the planner keeps the operators that read it out of such statements.
// Otherwise the published snapshot made current.
CoreResult<SnapshotPtr> reading_snapshot(const GraphHandle& h);
// Whether `reading_snapshot` would give the published snapshot without
// building anything.
bool published_snapshot_serves(const GraphHandle& h);

// Full synchronous rebuild of the snapshot and, when a matrices builder is
// installed, the matrices (keeping tiers they already have, adding the ones
// asked for). The caller holds `build_lock`. On failure nothing is
// published and the delta is marked for a full rebuild.
CoreResult<void> rebuild_snapshot(const SnapshotRefs& r, bool pagerank, bool weighted);
// The same taking `build_lock` itself, with no extra tiers; after bulk loads.
CoreResult<void> rebuild_snapshot_locked(const GraphHandle& h);

// The body of the background thread: passes while 1000 or more items were
// written during the previous one. Build failures are dropped (marking the
// delta for a full rebuild) and leave the pending count as it was.
void rebuild_snapshot_thread(const SnapshotRefs& r);

}  // namespace dadavid::core
