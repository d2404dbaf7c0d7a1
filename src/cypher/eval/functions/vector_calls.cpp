// The stored-embedding read and the configured distance, through the vector
// subsystem; its failures keep their own texts.
#include "cypher/eval/functions/vector_calls.h"

#include "core/vector/vector_index.h"
#include "core/vector/vector_search.h"

namespace dadavid::cypher::fn {

Result<std::optional<std::vector<float>>, std::string> stored_embedding(
    const core::GraphHandle& graph, uint64_t node) {
  auto r = core::get_embedding(graph, node);
  if (!r.ok()) return err(r.error().message());
  return std::move(*r);
}

Result<float, std::string> configured_distance(const core::GraphHandle& graph,
                                               std::span<const float> a, std::span<const float> b) {
  auto r = core::embedding_distance(*graph.storage, a, b);
  if (!r.ok()) return err(r.error().message());
  return *r;
}

}  // namespace dadavid::cypher::fn
