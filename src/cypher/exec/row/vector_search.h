// The query engine's door to vector similarity search: the nearest stored
// node embeddings to a query vector, filtered by label and by property
// equality. The vector index keeps its state in the handle's extension map
// under `kVectorIndexExtension`, as a `VectorIndexSearch`; while no index
// has registered there, every search answers that the vector index is not
// available.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

inline constexpr const char* kVectorIndexExtension = "vector_index";

struct VectorSearchRequest {
  uint64_t k = 0;
  std::optional<uint32_t> rescore_factor;  // absent: the index chooses
  std::optional<std::string> label;
  // A candidate passes when each named property equals the value.
  std::optional<std::map<std::string, Value>> property_filters;
};

struct VectorHit {
  uint64_t node = 0;
  float distance = 0;
};

struct VectorError {
  enum class Kind : uint8_t {
    EmptyIndex,   // the graph holds no embedding
    Unavailable,  // no vector index is registered
    Other,
  };
  Kind kind = Kind::Other;
  std::string text;  // the display text
};

using VectorHits = Result<std::vector<VectorHit>, VectorError>;

// What the vector index registers in the extension map.
class VectorIndexSearch {
 public:
  virtual ~VectorIndexSearch() = default;
  // At most k hits in ascending distance.
  virtual VectorHits search(std::span<const float> query, const VectorSearchRequest& request) = 0;
};

inline constexpr std::string_view kVectorIndexUnavailable =
    "vector index is not available: this build has no vector index";

VectorHits search_embeddings(const core::GraphHandle& graph, std::span<const float> query,
                             const VectorSearchRequest& request);

}  // namespace dadavid::cypher
