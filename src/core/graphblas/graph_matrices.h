// `GraphMatrices`: the GraphBLAS form of one CSR snapshot, which the graph
// algorithms read under the matrices slot's shared lock: the INT32
// adjacency A (A(i, j) = 1 when an edge leads from index i to index j), its
// transpose, and on request the FP32 PageRank matrix P (P(t, s) = edges
// s -> t / out-degree of s) and the FP64 weighted matrix W (the smallest
// weight of the edges s -> t).
//
// Rows and columns are the matrices' own dense indices: the snapshot's at
// build time, with nodes created since appended by the incremental sync.
// Algorithms translate through the matrices' `node_ids` and `index_of`,
// never through a snapshot loaded separately, because a snapshot published
// after the build may number the nodes differently.
//
// Not here: when matrices are built or patched (snapshot/), the gate that
// hands current matrices to an algorithm (matrices_gate.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/csr/csr_snapshot.h"
#include "core/errors.h"
#include "core/graphblas/grb.h"
#include "core/snapshot/matrices_slot.h"

namespace dadavid::core {

class GraphMatrices final : public Matrices {
 public:
  std::vector<NodeId> node_ids;  // dense index -> node id
  GrbContext context;
  GrbMatrix adjacency;                // A, GrB_INT32, n x n
  GrbMatrix adjacency_t;              // A transposed
  std::optional<GrbMatrix> pagerank;  // P, GrB_FP32
  std::optional<GrbMatrix> weighted;  // W, GrB_FP64
  uint64_t node_count = 0;
  bool has_pagerank = false;
  bool has_weighted = false;
  // Set once the incremental sync changed the matrices: from then on they
  // no longer have the index space of the snapshot they were built from.
  bool patched = false;

  // The dense index of a node id.
  std::optional<uint32_t> index_of(NodeId id) const {
    if (auto i = built_index_.find(id)) return i;
    if (appended_index_.empty()) return std::nullopt;
    auto it = appended_index_.find(id);
    if (it == appended_index_.end()) return std::nullopt;
    return it->second;
  }
  bool has_index_entries() const { return built_index_.size() + appended_index_.size() > 0; }

  MatrixTiers tiers() const override { return {has_pagerank, has_weighted}; }
  CoreResult<void> apply_delta(std::span<const NodeId> new_nodes, std::span<const NodePair> added,
                               std::span<const NodePair> removed) override;

 private:
  friend CoreResult<std::unique_ptr<GraphMatrices>> build_matrices(const CsrSnapshot&, bool, bool,
                                                                   int32_t);
  NodeIndexMap built_index_;  // copy of the snapshot's id_to_index
  std::unordered_map<NodeId, uint32_t> appended_index_;
};

// Builds the matrices of a snapshot. The first build of the process starts
// GraphBLAS; every build applies the thread count first. The weighted tier
// needs a snapshot carrying one weight per out entry.
CoreResult<std::unique_ptr<GraphMatrices>> build_matrices(const CsrSnapshot& snapshot,
                                                          bool pagerank, bool weighted,
                                                          int32_t thread_count);

// Installs `build_matrices` as the slot's builder.
void install_graphblas_builder(MatricesSlot& slot);

}  // namespace dadavid::core
