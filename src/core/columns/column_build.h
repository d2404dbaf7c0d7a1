// Loading property columns from storage: the full builds over all nodes or
// all edges, and the incremental updates that re-read only changed ids.
//
// Updates read and apply at most `kUpdateChunk` ids at a time. Each read
// begins with `begin_read`, so a refresh that installs its transaction as
// the thread's snapshot reads every chunk in that one state.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/columns/property_columns.h"
#include "core/errors.h"
#include "core/store/storage.h"
#include "json/value.h"

namespace dadavid::core {

inline constexpr size_t kUpdateChunk = 4096;

// One entry per id in order; nothing for an id without a node.
CoreResult<std::vector<std::optional<json::Value>>> load_node_props_batch(
    const GraphStorage& s, const std::vector<uint64_t>& ids);
CoreResult<std::vector<std::optional<json::Value>>> load_edge_props_batch(
    const GraphStorage& s, const std::vector<uint64_t>& ids);

CoreResult<PropertyColumns> build_node_property_columns(const GraphStorage& s);
CoreResult<PropertyColumns> build_edge_property_columns(const GraphStorage& s);

// Brings the rows of the ids up to date; ids whose item no longer exists
// keep their rows unchanged.
CoreResult<void> apply_column_updates(PropertyColumns& set, const GraphStorage& s,
                                      const std::vector<uint64_t>& ids);
CoreResult<void> apply_edge_column_updates(PropertyColumns& set, const GraphStorage& s,
                                           const std::vector<uint64_t>& ids);

}  // namespace dadavid::core
