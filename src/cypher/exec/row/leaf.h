// Leaf evaluation: the rows of an operator without input, computed whole in
// one call. The leaf state calls it on its first pull and hands the rows out
// 256 at a time; the vectorized executor calls it for the seeks directly.
//
// Leaf expressions (ids, keys, bounds, query vectors) are evaluated against
// empty bindings and the parameters, so only literals, parameters and
// functions of them have a value; a variable fails with the evaluator's own
// message. Values that cannot match give no rows, never an error.
//
// Each kind has one function, defined in ops/ in the file of its name.
#pragma once

#include <span>
#include <string>

#include "base/result.h"
#include "core/store/reads.h"
#include "cypher/exec/row/pull_context.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

using LeafRows = Result<RowBatch, std::string>;

// Dispatches on the kind; any other kind fails with "eval_leaf called on
// non-leaf operator: " and the node's debug rendering.
LeafRows eval_leaf(const LogicalPlan& plan, const PullContext& ctx);

LeafRows eval_node_by_id_seek(const LogicalPlan::NodeByIdSeek& op, const PullContext& ctx);
LeafRows eval_node_index_scan(const LogicalPlan::NodeIndexScan& op, const PullContext& ctx);
LeafRows eval_node_range_scan(const LogicalPlan::NodeRangeScan& op, const PullContext& ctx);
LeafRows eval_triangle_count(const LogicalPlan::TriangleCount& op, const PullContext& ctx);
LeafRows eval_path_count(const LogicalPlan::PathCount& op, const PullContext& ctx);
LeafRows eval_grouped_degree(const LogicalPlan::GroupedDegree& op, const PullContext& ctx);
LeafRows eval_vector_top_k(const LogicalPlan::VectorTopK& op, const PullContext& ctx);
// Not a leaf of the plan: its input runs whole on the first pull.
LeafRows eval_optional_degree(const LogicalPlan::OptionalDegree& op, const PullContext& ctx);

// The leaves whose rows each bind one node (the index seeks, the vector
// top-k): their nodes in row order. The leaf state keeps these ids and makes
// the rows a batch at a time, so a seek over many nodes never holds all its
// rows at once.
using LeafNodes = Result<std::vector<uint64_t>, std::string>;
LeafNodes node_index_scan_ids(const LogicalPlan::NodeIndexScan& op, const PullContext& ctx);
LeafNodes node_range_scan_ids(const LogicalPlan::NodeRangeScan& op, const PullContext& ctx);
LeafNodes vector_top_k_ids(const LogicalPlan::VectorTopK& op, const PullContext& ctx);
// The variable such a leaf binds; none for every other kind.
const std::string* node_leaf_variable(const LogicalPlan& plan);
// The nodes of a leaf `node_leaf_variable` answers for.
LeafNodes eval_node_leaf(const LogicalPlan& plan, const PullContext& ctx);

// A leaf expression's value: evaluated against empty bindings.
Result<Value, std::string> eval_leaf_expr(const Expr& e, const PullContext& ctx);

// One row of the query's schema binding `variable` to each node id, in order.
RowBatch node_rows(std::span<const uint64_t> ids, std::string_view variable,
                   const PullContext& ctx);

// Whether node `id` exists and, when `label` is given, carries it; read in
// the caller's transaction.
Result<bool, std::string> node_matches(const core::GraphReadTxn& txn, uint64_t id,
                                       const OptionalText& label);

}  // namespace dadavid::cypher
