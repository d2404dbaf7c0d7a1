// Node centralities over the whole graph, following edges from source to
// target and ignoring their types: harmonic (the sum of 1/d over the nodes
// reached at distance d), Brandes' betweenness (not normalised, every
// ordered pair counted) and degree (distinct out- or in-neighbours, or
// their sum).
//
// Harmonic and betweenness run one breadth-first search per source on the
// adjacency matrix; the caller holds the matrices (with_current_matrices),
// and for betweenness a snapshot in the same index space, whose
// out-adjacency gives the shortest-path counts. Scores are keyed by the
// matrices' own node ids.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/csr/csr_snapshot.h"
#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/graphblas/graph_matrices.h"

namespace dadavid::core {

using ScoreMap = std::unordered_map<NodeId, double>;
using CountMap = std::unordered_map<NodeId, uint64_t>;

enum class DegreeDirection : uint8_t { In = 0, Out = 1, Both = 2 };

CoreResult<ScoreMap> harmonic_centrality(const GraphMatrices& m, const CsrSnapshot& snap);
CoreResult<ScoreMap> betweenness_centrality(const GraphMatrices& m, const CsrSnapshot& snap);

// Brings the matrices up to date itself; "matrices not initialized" when
// there are none.
CoreResult<CountMap> degree_centrality(const GraphHandle& h, DegreeDirection direction);

// Stored entries per row of `matrix` (A or its transpose): `ones` is an
// INT32 vector of n ones.
CoreResult<std::vector<uint64_t>> degree_vector(const GrbContext& ctx, uint64_t n,
                                                const GrbVector& ones, const GrbMatrix& matrix);

}  // namespace dadavid::core
