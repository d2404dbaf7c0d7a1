// Property reads for whole columns of node ids: one gather per column and
// key, served by the property-column caches (or, for a few ids on a
// database whose columns are not built yet, by the records), the same
// services the row pipeline reads through. A node without a record fails
// the query with "node not found: " and its id, as a row-wise read would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/columns/column_reads.h"
#include "core/errors.h"
#include "core/graph_handle.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

// NodeNotFound as "node not found: " and the id; any other error its
// display text.
std::string property_error_to_string(const core::CoreError& e);

// The display text of every kind.
inline std::string core_error_to_string(const core::CoreError& e) {
  return e.message();
}

Result<std::vector<Value>, std::string> gather_stage_property(const core::GraphHandle& graph,
                                                              const std::vector<uint64_t>& ids,
                                                              std::string_view key);

// Dictionary-encoded: `values[codes[i]]` is the value of `ids[i]`.
Result<core::DictGather, std::string> gather_stage_property_dict(const core::GraphHandle& graph,
                                                                 const std::vector<uint64_t>& ids,
                                                                 std::string_view key);

}  // namespace dadavid::cypher
