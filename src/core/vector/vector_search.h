// Nearest-neighbour search over the stored embeddings: approximate
// candidates from the in-memory index, nodes that no longer exist dropped,
// exact distances from the stored float32 embeddings when the index is
// quantized (or when asked), cut to k.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/graph_handle.h"
#include "core/vector/vector_types.h"
#include "json/value.h"

namespace dadavid::core {

struct VectorSearchRequest {
  uint64_t k = 0;
  std::optional<uint64_t> rescore_factor;
  std::optional<std::string> label;
  // Property filters, matched by strict JSON equality (1 never matches 1.0).
  std::vector<std::pair<std::string, json::Value>> properties;
};

struct VectorHit {
  uint64_t node = 0;
  float distance = 0;
};

// Ascending distance (ties in no set order).
VectorResult<std::vector<VectorHit>> search_embeddings(const GraphHandle& h,
                                                       std::span<const float> query,
                                                       const VectorSearchRequest& request);

// The exact distance of `a` and `b` under the stored metric (cosine when
// none is stored); works without any index state.
VectorResult<float> embedding_distance(const GraphStorage& s, std::span<const float> a,
                                       std::span<const float> b);

}  // namespace dadavid::core
