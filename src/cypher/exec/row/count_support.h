// What the counting leaves share: the result row of a count, the vertex
// filters that restrict a counted position to the nodes an index finds, and
// the two-hop path count split over worker threads.
//
// A vertex filter `p <cmp> value` on a position with label L is answered
// through the property index of (L, p) and re-checked against the stored
// values, exactly as the index seeks are: a null value matches nothing, a
// list or map value is an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/algo/path_count.h"
#include "core/store/reads.h"
#include "cypher/exec/row/operator_state.h"
#include "cypher/exec/row/pull_context.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

// The type filter of a hop's type text in `txn`: inactive without a name,
// passing each alternative of "A|B" the catalog knows, none when it knows
// none of them.
Result<std::optional<core::TypeFilter>, std::string> type_filter_of(const core::GraphReadTxn& txn,
                                                                    const OptionalText& name);

// One row of the query's schema with `output` bound to `count`.
RowBatch count_row(std::string_view output, uint64_t count, const PullContext& ctx);

// A set of node ids as an ascending list without repeats.
using NodeIdList = std::vector<uint64_t>;

// The nodes with `label` whose property satisfies the predicate.
Result<NodeIdList, std::string> path_count_vertex_filter(const PullContext& ctx,
                                                         const std::string& label,
                                                         const VertexPred& pred);

// The intersection of the filter sets of every predicate of one position.
Result<NodeIdList, std::string> vertex_filter_set(const PullContext& ctx, const std::string& label,
                                                  const std::vector<VertexPred>& preds);

// Snapshots of at most this many rows plus relationships are counted on the
// calling thread alone.
inline constexpr uint64_t kSerialPathCountLimit = 262'143;

// How many threads count the two-hop paths of a snapshot: 1 up to the
// serial limit, else the lesser of the resolved thread count and 4, never
// more than the snapshot's rows.
size_t path_count_workers(const core::CsrSnapshot& snap, uint32_t thread_setting);

// The two-hop paths over every middle row, on `workers` threads each
// counting one contiguous chunk of rows; the sum saturates.
Result<uint64_t, std::string> count_two_hop_paths(const core::PathCountSpec& spec, size_t workers);

}  // namespace dadavid::cypher
