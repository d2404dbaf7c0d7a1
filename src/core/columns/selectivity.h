// The planner's and the vectorized executor's questions about one node
// property, answered from the histogram of its node column: the value
// bounds, and the fraction of nodes a range or an equality would keep.
//
// These never build the node columns: before the columns exist every answer
// is nothing (no estimate). Once built, the columns are brought up to date
// first, as every column reader does.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "core/columns/property_columns_cache.h"
#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/store/storage.h"
#include "json/value.h"

namespace dadavid::core {

CoreResult<std::optional<std::pair<json::Value, json::Value>>> property_value_bounds(
    const GraphStorage& s, PropertyColumnsCache& node_cache, std::string_view name);

// Both bounds count as inclusive.
CoreResult<std::optional<double>> estimate_range_selectivity(
    const GraphStorage& s, PropertyColumnsCache& node_cache, std::string_view name,
    const std::optional<json::Value>& lower, const std::optional<json::Value>& upper);

CoreResult<std::optional<double>> estimate_eq_selectivity(const GraphStorage& s,
                                                          PropertyColumnsCache& node_cache,
                                                          std::string_view name,
                                                          const json::Value& value);

// The same on a handle's node cache.
CoreResult<std::optional<std::pair<json::Value, json::Value>>> property_value_bounds(
    const GraphHandle& h, std::string_view name);
CoreResult<std::optional<double>> estimate_range_selectivity(
    const GraphHandle& h, std::string_view name, const std::optional<json::Value>& lower,
    const std::optional<json::Value>& upper);
CoreResult<std::optional<double>> estimate_eq_selectivity(const GraphHandle& h,
                                                          std::string_view name,
                                                          const json::Value& value);

}  // namespace dadavid::core
