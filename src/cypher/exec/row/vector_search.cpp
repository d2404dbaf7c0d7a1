// The vector search entry: the registered index, or the unavailable error.
#include "cypher/exec/row/vector_search.h"

#include <mutex>

namespace dadavid::cypher {

// Looks up the vector index in the handle's extension map and passes the query to it, or returns
// the Unavailable error.
VectorHits search_embeddings(const core::GraphHandle& graph, std::span<const float> query,
                             const VectorSearchRequest& request) {
  std::shared_ptr<VectorIndexSearch> index;
  if (graph.extensions) {
    // Covers the lookup only; the shared pointer copied here keeps the index alive once the lock
    // is released.
    std::lock_guard lock(graph.extensions->mutex);
    auto it = graph.extensions->states.find(kVectorIndexExtension);
    if (it != graph.extensions->states.end())
      index = std::static_pointer_cast<VectorIndexSearch>(it->second);
  }
  if (!index)
    return err(VectorError{VectorError::Kind::Unavailable, std::string(kVectorIndexUnavailable)});
  return index->search(query, request);
}

}  // namespace dadavid::cypher
