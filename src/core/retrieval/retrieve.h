// Retrieval entry points: seed nodes from vector search alone, or from
// vector and full-text search fused by rank, widened by whole hops along
// outgoing relationships under an optional node cap, with the
// relationships among the nodes reached.
//
// Stateless: the legs, the expansion and the adjacency reads take their own
// read transactions and locks; nothing here is held between them.
#pragma once

#include <span>
#include <string_view>

#include "core/graph_handle.h"
#include "core/retrieval/retrieval_types.h"

namespace dadavid::core {

// Vector hits within `max_distance` are the seeds; scores are distances.
// An empty query goes to the vector search unchanged.
RetrievalOutcome<RetrievalResult> vector_retrieve(const GraphHandle& h,
                                                  std::span<const float> query,
                                                  const VectorRetrieveParams& params);

// An empty vector or text leaves that leg out, as does a k of 0; with both
// out the call fails with `MissingQuery` before anything is read. A failing
// leg fails the call. Scores are fused scores.
RetrievalOutcome<RetrievalResult> hybrid_retrieve(const GraphHandle& h,
                                                  std::span<const float> vector,
                                                  std::string_view text,
                                                  const HybridParams& params);

}  // namespace dadavid::core
