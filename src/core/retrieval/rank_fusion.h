// Fusion of the two ranked legs of hybrid retrieval into one score per node,
// and the seed order that the expansion's node cap follows.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/retrieval/retrieval_types.h"

namespace dadavid::core {

// The 0-based number of each node in one leg's hit list.
using LegRanks = std::unordered_map<NodeId, uint64_t>;

struct FusedSeed {
  NodeId node = 0;
  float score = 0;

  friend bool operator==(const FusedSeed&, const FusedSeed&) = default;
};

// One leg's share of a node's score at number `p`, in single precision:
// 1 / (p + rrf_k + 1) under reciprocal rank fusion, weight * (n - p) / n
// with n = max(k, 1) under the weighted sum.
float leg_share(const FusionStrategy& fusion, bool vector_leg, uint64_t p, uint64_t k);

// Every node ranked by either leg with its fused score (the vector share
// first, a leg without the node adding nothing), best first; equal scores by
// ascending node id, NaN scores (only from NaN or infinite weights) last.
std::vector<FusedSeed> fuse_ranks(const LegRanks& vector_ranks, const LegRanks& text_ranks,
                                  const FusionStrategy& fusion, uint64_t vector_k, uint64_t text_k);

}  // namespace dadavid::core
