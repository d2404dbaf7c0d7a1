// The matrices entry points of the graph algorithms: `ensure_matrices`
// makes them current with the tiers an algorithm needs, rebuilding in full;
// `sync_matrices` brings them up to date by patching them with the pending
// delta where it can. Both need a matrices builder installed in the slot.
//
// Lock order as everywhere in the snapshot upkeep: `build_lock`, the slot's
// lock, `delta_lock`. The fast paths take no `build_lock`; the slow paths
// test again after taking it, so concurrent callers build once.
#pragma once

#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/snapshot/snapshot_refs.h"

namespace dadavid::core {

// PageRank asks (true, false), weighted shortest paths (false, true), the
// other algorithms (false, false).
CoreResult<void> ensure_matrices(const GraphHandle& h, bool pagerank, bool weighted);
CoreResult<void> ensure_matrices(const SnapshotRefs& r, bool pagerank, bool weighted);

// Patches the matrices with the delta (re-checking each removed pair against
// `out_adj`, since a parallel edge may keep the pair connected), or rebuilds
// in full when there are none or the delta cannot be patched. Changes
// neither the published snapshot nor any generation. When a re-check or the
// patching fails, the taken changes are not put back; the delta is marked
// for a full rebuild instead, which the next sync performs.
CoreResult<void> sync_matrices(const GraphHandle& h);
CoreResult<void> sync_matrices(const SnapshotRefs& r);

}  // namespace dadavid::core
