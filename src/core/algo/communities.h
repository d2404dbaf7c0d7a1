// Communities and components of the whole graph: synchronous label
// propagation over the stored adjacency (edges taken as undirected),
// Tarjan's strongly connected components of a snapshot, and weakly
// connected components over the matrices' adjacency.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/csr/csr_snapshot.h"
#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/graphblas/graph_matrices.h"

namespace dadavid::core {

using LabelMap = std::unordered_map<NodeId, uint64_t>;

// Makes the matrices current first, as every analytics entry point does,
// then runs `label_propagation_run` under their shared lock.
CoreResult<LabelMap> label_propagation(const GraphHandle& h, uint64_t max_iterations);

// Every node starts with its own id; each round every node, in ascending id
// order, takes the label most of its neighbours carried in the previous
// round (the smaller label on a tie) and keeps its own without neighbours.
// Stops after a round without change or after `max_iterations` rounds.
CoreResult<LabelMap> label_propagation_run(const GraphStorage& s, uint64_t max_iterations);

// Component numbers 0, 1, ... in the order the depth-first search from the
// lowest dense index completes them (a component before every component
// that reaches it). Iterative, so a path of any length fits.
LabelMap strongly_connected_components(const CsrSnapshot& snap);

// One (node id, component) pair per node, ascending by node id: the order
// in which the components' callers hand them on, made without hashing.
using ComponentList = std::vector<std::pair<NodeId, uint64_t>>;

// Every node gets the smallest dense index of its weakly connected
// component (so the numbers are not consecutive). Without matrices, or
// with none holding a node, a walk of the stored adjacency numbers the
// components 0, 1, ... in the order of their smallest node id.
CoreResult<ComponentList> weakly_connected_components(const GraphHandle& h);
// The components of matrices the caller holds (n > 0), for their own node
// ids (ascending, as every snapshot's and patch's ids are).
CoreResult<ComponentList> weakly_connected_components_on(const GraphMatrices& m);

}  // namespace dadavid::core
