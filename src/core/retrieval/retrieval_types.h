// The requests, result and error of retrieval: seed nodes found by vector
// search, full-text search or both, widened through relationships into a
// small connected piece of the graph.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "core/errors.h"
#include "core/fts/text_search.h"
#include "core/store/ids.h"
#include "core/vector/vector_types.h"

namespace dadavid::core {

// With no distance cut every finite distance passes.
inline constexpr float kNoDistanceCut = std::numeric_limits<float>::max();

struct VectorRetrieveParams {
  std::optional<uint64_t> max_nodes;
  uint64_t k = 10;
  float max_distance = kNoDistanceCut;  // a hit farther away is no seed
  uint8_t hops = 2;
};

// How the ranks of the two legs become one score per node. Only ranks
// count: the vector distances serve the distance cut alone and the text
// scores not at all, so the two legs need no common scale.
struct FusionStrategy {
  enum class Kind : uint8_t { Rrf, WeightedSum };
  Kind kind = Kind::Rrf;
  uint32_t rrf_k = 60;
  float vector_weight = 0.5f;
  float text_weight = 0.5f;

  static FusionStrategy rrf(uint32_t k) { return {Kind::Rrf, k, 0.5f, 0.5f}; }
  static FusionStrategy weighted_sum(float vector_weight, float text_weight) {
    return {Kind::WeightedSum, 60, vector_weight, text_weight};
  }
};

struct HybridParams {
  std::optional<uint64_t> max_nodes;
  std::optional<std::string> text_label;
  std::optional<std::string> text_property;
  std::optional<std::string> vector_label;
  uint64_t vector_k = 10;  // 0 switches the leg off
  uint64_t text_k = 10;    // 0 switches the leg off
  FusionStrategy fusion;
  float max_distance = kNoDistanceCut;
  uint8_t hops = 2;
};

struct RetrievalResult {
  std::vector<NodeId> nodes;  // each once, ascending
  std::vector<EdgeId> edges;  // each once, by source node, then stored order
  // Only seeds that are among `nodes`: distances from `vector_retrieve`
  // (smaller is better), fused scores from `hybrid_retrieve` (larger is).
  std::unordered_map<NodeId, float> scores;
  bool truncated = false;  // the node cap stopped the seeding or the expansion
};

// Built only through the named constructors: a text or vector failure also
// carries a `CoreError` inside, and must keep its own wrapping.
struct RetrievalError {
  enum class Kind : uint8_t { Core, Vector, MissingQuery, Text };
  Kind kind = Kind::MissingQuery;
  CoreError core;
  VectorError vector;
  TextError text;

  static RetrievalError of_core(CoreError e);
  static RetrievalError of_vector(VectorError e);
  static RetrievalError missing_query();
  static RetrievalError of_text(TextError e);

  std::string message() const;
};

template <class T>
using RetrievalOutcome = Result<T, RetrievalError>;

}  // namespace dadavid::core
