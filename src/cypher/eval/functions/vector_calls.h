// The vector subsystem as the vector query functions call it: a node's
// stored embedding and the distance of two vectors under the database's
// configured metric. Both open a short read transaction of their own and
// report failures with the vector subsystem's display texts.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace dadavid::core {
struct GraphHandle;
}

namespace dadavid::cypher::fn {

// The node's stored embedding; none when it has none (whether or not the
// node exists).
Result<std::optional<std::vector<float>>, std::string> stored_embedding(
    const core::GraphHandle& graph, uint64_t node);

// The distance of `a` and `b` in 32-bit floats under the stored metric
// (cosine when none is stored): "dimension mismatch: index expects " a's
// length ", got " b's length when they differ.
Result<float, std::string> configured_distance(const core::GraphHandle& graph,
                                               std::span<const float> a, std::span<const float> b);

}  // namespace dadavid::cypher::fn
