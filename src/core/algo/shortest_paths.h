// Paths between two nodes along the direction of the edges, over all edge
// types: the fewest edges (breadth-first levels on the adjacency matrix)
// and the least total weight (repeated min-plus relaxation on the weighted
// matrix). Both then rebuild one concrete path backwards from the target,
// reading one node's stored in-adjacency per step.
//
// No path is an answer, not an error: also when an id is not a node of the
// matrices.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/graphblas/graph_matrices.h"
#include "core/store/adj_entry.h"

namespace dadavid::core {

using NodePath = std::vector<NodeId>;
using WeightedPath = std::pair<NodePath, double>;

// src == dst gives [src] at once when src is a node, without the matrices.
CoreResult<std::optional<NodePath>> shortest_path(const GraphHandle& h, NodeId src, NodeId dst);
// src == dst gives ([src], 0.0) for a node once the matrices could be made
// current.
CoreResult<std::optional<WeightedPath>> weighted_shortest_path(const GraphHandle& h, NodeId src,
                                                               NodeId dst);

// The searches proper, on matrices the caller holds.
CoreResult<std::optional<NodePath>> shortest_path_bfs(const GraphHandle& h, NodeId src, NodeId dst,
                                                      const GraphMatrices& m);
CoreResult<std::optional<WeightedPath>> weighted_shortest_path_run(const GraphHandle& h, NodeId src,
                                                                   NodeId dst,
                                                                   const GraphMatrices& m);

// Distances from one row by min-plus passes over the weighted matrix, at
// most n passes, ending at the first pass that reaches no new row and
// changes no distance by more than 1e-9.
struct Distances {
  std::vector<double> dist;
  std::vector<uint8_t> reached;
};
GrbResult<Distances> weighted_distances(const GraphMatrices& m, uint32_t src_row);

// The node's `in_adj` entries in stored order, in a read transaction of its
// own.
CoreResult<std::vector<AdjEntry>> read_adjacency_in_txn(const GraphStorage& s, NodeId node);

}  // namespace dadavid::core
