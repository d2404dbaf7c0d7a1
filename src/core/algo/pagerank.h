// PageRank on the PageRank matrix P, in 32-bit floats throughout: every
// node starts at 1/N and each of exactly `iterations` rounds computes
// x' = damping * P x + (1 - damping) / N. The rank of nodes without
// outgoing edges is not handed on, and scores are never rescaled.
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

using RankMap = std::unordered_map<NodeId, float>;
// The same scores as (node id, score) pairs in dense-index order, which is
// ascending node id order: what a caller that lists every node reads,
// without a hash map of a node each.
using RankList = std::vector<std::pair<NodeId, float>>;

// Makes matrices with the PageRank tier current, then iterates on them.
CoreResult<RankMap> page_rank(const GraphHandle& h, uint32_t iterations, float damping);
CoreResult<RankList> page_rank_list(const GraphHandle& h, uint32_t iterations, float damping);

// The iteration on matrices the caller holds; scores are keyed by the
// matrices' own node ids.
CoreResult<RankMap> page_rank_iterate(uint32_t iterations, float damping, const GraphMatrices& m,
                                      const CsrSnapshot& snap);
CoreResult<RankList> page_rank_iterate_list(uint32_t iterations, float damping,
                                            const GraphMatrices& m);

}  // namespace dadavid::core
