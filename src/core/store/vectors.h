// Stored node embeddings and the vector index configuration:
//   vectors [node u64 BE] -> float32 little-endian components, no header
//   meta "vector_config"  -> 2 bytes (metric tag, quantization tag)
// The in-memory vector index is built from these records elsewhere.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/store/ids.h"

namespace dadavid::core {

inline constexpr std::string_view kVectorConfigKey = "vector_config";

// In its own write transaction under the writer lock.
CoreResult<void> put_vector_config(const GraphHandle& h, std::string_view config);
// Every stored embedding in ascending node id order.
CoreResult<std::vector<std::pair<NodeId, std::string>>> scan_vectors(const GraphStorage& s);
// The same in one read transaction without copying: `visit` gets each node
// id and its stored bytes (valid until it returns) and answers false to stop.
CoreResult<void> visit_vectors(const GraphStorage& s,
                               const std::function<bool(NodeId, std::string_view)>& visit);

}  // namespace dadavid::core
