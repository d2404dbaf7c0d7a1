// The handle's matrices slot: a read-write lock over the optional GraphBLAS
// matrices of one snapshot, and the hook through which the graph algorithms
// build them.
//
// The snapshot upkeep decides when matrices are rebuilt or patched, but the
// matrices themselves belong to the graph algorithms. So the slot holds them
// through the small `Matrices` interface, and their construction through
// `MatricesBuilder`; `open_graph` installs the GraphBLAS one
// (graphblas/graph_matrices.h), and without a builder no matrices exist and
// none are built. Algorithms read the matrices under the shared
// lock (and downcast to their own type); rebuilds and `ensure_csr` take it
// exclusively. Lock order: the snapshot's build lock, then this lock, then
// the pending-delta mutex.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>

#include "core/csr/csr_snapshot.h"
#include "core/errors.h"
#include "core/store/write_delta.h"

namespace dadavid::core {

// The optional tiers of a matrices value beside the adjacency matrix and
// its transpose.
struct MatrixTiers {
  bool pagerank = false;
  bool weighted = false;
};

class Matrices {
 public:
  virtual ~Matrices() = default;
  virtual MatrixTiers tiers() const = 0;
  // Patches in place: appends the new nodes not yet numbered, sets the
  // added pairs, removes the given pairs. A pair with an unnumbered end is
  // skipped. Steps done before a failure stay done.
  virtual CoreResult<void> apply_delta(std::span<const NodeId> new_nodes,
                                       std::span<const NodePair> added,
                                       std::span<const NodePair> removed) = 0;
};

// Builds matrices with the given tiers from a snapshot (weighted when the
// weighted tier is asked) using `thread_count` (0 = default resolution).
using MatricesBuilder = std::function<CoreResult<std::unique_ptr<Matrices>>(
    const CsrSnapshot& snapshot, MatrixTiers tiers, uint32_t thread_count)>;

struct MatricesSlot {
  std::shared_mutex lock;
  // Both guarded by `lock`. An empty pointer means no matrices.
  std::unique_ptr<Matrices> matrices;
  MatricesBuilder builder;
};

// What the slot holds, read under its shared lock.
struct MatricesStatus {
  bool present = false;
  MatrixTiers tiers;  // of the present matrices
  MatricesBuilder builder;
};

inline MatricesStatus matrices_status(MatricesSlot& slot) {
  std::shared_lock lock(slot.lock);
  MatricesStatus s;
  s.present = slot.matrices != nullptr;
  if (s.present) s.tiers = slot.matrices->tiers();
  s.builder = slot.builder;
  return s;
}

// What asking for matrices gives while no builder is installed.
inline CoreError no_matrix_builder_error() {
  return CoreError::graphblas("no matrix builder is installed");
}

// Installs the algorithms' builder.
inline void set_matrices_builder(MatricesSlot& slot, MatricesBuilder builder) {
  std::unique_lock lock(slot.lock);
  slot.builder = std::move(builder);
}

}  // namespace dadavid::core
