// One hop of the vectorized executor: every row of the stage extended by
// each relationship of its last node, with one batched adjacency fetch over
// the stage's distinct last nodes. Rows keep their order; within a row, its
// relationships come in adjacency order (ascending relationship id), as the
// row pipeline's Expand gives them.
//
// A relationship already bound by an earlier hop that the planner listed as
// one the hop must not reuse (`unique_rels`) is skipped, as the row
// pipeline skips it: a self-loop is walked once per chain, not once per hop.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/exec/vectorized/vectorized_query.h"

namespace dadavid::cypher {

// The distinct ids of a column, ascending.
std::vector<uint64_t> distinct_ids(const std::vector<uint64_t>& column);

// Expands hop `h` (0-based) of `q` over `stage`, which holds the columns of
// the hops before it.
Result<void, std::string> expand_stage(const core::GraphHandle& graph, const VectorizedQuery& q,
                                       size_t h, StageColumns& stage);

// The earlier hops whose relationship hop `h` must differ from.
std::vector<size_t> unique_rel_hops(const VectorizedQuery& q, size_t h);

}  // namespace dadavid::cypher
