// Handing current matrices to a graph algorithm: makes them current, holds
// the slot's shared lock while the algorithm runs, and rebuilds under the
// build lock when what is held does not serve.
//
// An algorithm that also walks the snapshot's adjacency (betweenness) asks
// for matrices in the snapshot's own index space. Equal node counts do not
// prove that: a snapshot published alone may have lost one node and gained
// another. So the test is that both were published by the same rebuild
// (equal generations) and that the matrices were not patched since.
//
// Lock order: the build lock, then the slot's lock.
#pragma once

#include <functional>

#include "core/csr/csr_snapshot.h"
#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/graphblas/graph_matrices.h"

namespace dadavid::core {

using MatricesTask = std::function<CoreResult<void>(const GraphMatrices&, const CsrSnapshot&)>;

// The corrupt-storage error of an algorithm that finds no matrices after a
// successful rebuild.
CoreError matrices_not_initialized();

// Runs `task` on matrices carrying `tiers`, current with every committed
// write (`ensure_matrices`), and on the published snapshot. With
// `same_index_space`, the two share one numbering.
CoreResult<void> with_current_matrices(const GraphHandle& h, MatrixTiers tiers,
                                       bool same_index_space, const MatricesTask& task);

// Brings the matrices up to date by patching where possible
// (`sync_matrices`) and runs `task` under the shared lock, with no matrices
// when the slot holds none.
using SyncedMatricesTask = std::function<CoreResult<void>(const GraphMatrices*)>;
CoreResult<void> with_synced_matrices(const GraphHandle& h, const SyncedMatricesTask& task);

// `set_thread_count` of a handle: stores the setting (kept even when the
// rest fails; the next build reads it), grows the engine's threads to it
// (core/threads/engine_threads.h) and, when matrices exist, applies it to
// GraphBLAS at once.
CoreResult<void> set_thread_count(const GraphHandle& h, int32_t n);

}  // namespace dadavid::core
