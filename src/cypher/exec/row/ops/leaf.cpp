// The leaf state, and the dispatch of a leaf's evaluation by kind.
#include "cypher/exec/row/leaf.h"

#include "cypher/eval/eval_expr.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/plan/explain/debug_render.h"

namespace dadavid::cypher {
namespace {

// Cuts the next slice out of `pending_ids`, which the caller must have set, and moves `next_id`
// past it. Rows are built for that slice alone. With a batch size of 256, 600 ids give 256, 256
// and 88 rows; then `n` is 0 and the empty batch marks the end.
RowBatch next_node_rows(LeafState& s, std::string_view variable, const PullContext& ctx) {
  const std::vector<uint64_t>& ids = *s.pending_ids;
  const size_t n = std::min(kBatchRows, ids.size() - s.next_id);
  RowBatch batch = node_rows(std::span(ids).subspan(s.next_id, n), variable, ctx);
  s.next_id += n;
  return batch;
}

}  // namespace

BatchResult pull_leaf(LeafState& s, const PullContext& ctx) {
  // Tests whether the list is present, not whether it holds ids, so a leaf that matched nothing is
  // not evaluated again. The variable can be dereferenced because the branch below stores ids only
  // for a plan that has one.
  if (s.pending_ids) return next_node_rows(s, *node_leaf_variable(*s.plan), ctx);
  if (!s.pending_rows && node_leaf_variable(*s.plan)) {
    s.pending_ids = DADAVID_TRY(eval_node_leaf(*s.plan, ctx));
    return next_node_rows(s, *node_leaf_variable(*s.plan), ctx);
  }
  if (!s.pending_rows) {
    RowBatch rows = DADAVID_TRY(eval_leaf(*s.plan, ctx));
    // Emplaced even when `rows` is empty: later pulls then drain the queue instead of running the
    // leaf again. A failed evaluation returns before this and leaves it unset.
    s.pending_rows.emplace();
    s.pending_rows->append(std::move(rows));
  }
  return drain_pending(s.pending_rows);
}

// The pointer refers into `plan` and is valid as long as the plan is. Its kinds must match those
// of `eval_node_leaf`: one listed only here would make `pull_leaf` return an error.
const std::string* node_leaf_variable(const LogicalPlan& plan) {
  using LP = LogicalPlan;
  if (const auto* op = std::get_if<LP::NodeIndexScan>(&plan.node)) return &op->variable;
  if (const auto* op = std::get_if<LP::NodeRangeScan>(&plan.node)) return &op->variable;
  if (const auto* op = std::get_if<LP::VectorTopK>(&plan.node)) return &op->variable;
  return nullptr;
}

LeafNodes eval_node_leaf(const LogicalPlan& plan, const PullContext& ctx) {
  using LP = LogicalPlan;
  if (const auto* op = std::get_if<LP::NodeIndexScan>(&plan.node))
    return node_index_scan_ids(*op, ctx);
  if (const auto* op = std::get_if<LP::NodeRangeScan>(&plan.node))
    return node_range_scan_ids(*op, ctx);
  if (const auto* op = std::get_if<LP::VectorTopK>(&plan.node)) return vector_top_k_ids(*op, ctx);
  return err(eval_leaf_message(plan));
}

// Evaluates the leaf completely and returns its rows in one batch, whatever their number;
// `pull_leaf` does the splitting.
LeafRows eval_leaf(const LogicalPlan& plan, const PullContext& ctx) {
  using LP = LogicalPlan;
  return std::visit(
      [&](const auto& op) -> LeafRows {
        using Op = std::decay_t<decltype(op)>;
        // One row with no variable set, so operators above have a row to work on.
        if constexpr (std::is_same_v<Op, LP::SingleRow>) {
          RowBatch one;
          one.push_back(new_row(ctx.schema));
          return one;
        } else if constexpr (std::is_same_v<Op, LP::NodeByIdSeek>) {
          return eval_node_by_id_seek(op, ctx);
        } else if constexpr (std::is_same_v<Op, LP::NodeIndexScan>) {
          return eval_node_index_scan(op, ctx);
        } else if constexpr (std::is_same_v<Op, LP::NodeRangeScan>) {
          return eval_node_range_scan(op, ctx);
        } else if constexpr (std::is_same_v<Op, LP::TriangleCount>) {
          return eval_triangle_count(op, ctx);
        } else if constexpr (std::is_same_v<Op, LP::PathCount>) {
          return eval_path_count(op, ctx);
        } else if constexpr (std::is_same_v<Op, LP::GroupedDegree>) {
          return eval_grouped_degree(op, ctx);
        } else if constexpr (std::is_same_v<Op, LP::VectorTopK>) {
          return eval_vector_top_k(op, ctx);
        } else if constexpr (std::is_same_v<Op, LP::OptionalDegree>) {
          return eval_optional_degree(op, ctx);
        } else {
          // Plan kinds without a branch above compile and end here as a runtime error.
          return err(eval_leaf_message(plan));
        }
      },
      plan.node);
}

// A leaf has no input row, so the expression is evaluated with empty bindings and `ctx.env` alone.
Result<Value, std::string> eval_leaf_expr(const Expr& e, const PullContext& ctx) {
  static const Bindings kNoBindings;
  return eval_expr_bindings(ctx.env, kNoBindings, e);
}

// Keeps the order and duplicates of `ids`: 7, 3, 7 gives three rows. No id is looked up in the
// store here.
RowBatch node_rows(std::span<const uint64_t> ids, std::string_view variable,
                   const PullContext& ctx) {
  RowBatch rows;
  rows.reserve(ids.size());
  NameSlot slot(variable);
  for (uint64_t id : ids) {
    rows.push_back(new_row(ctx.schema));
    slot.set(rows.back(), Slot::node(id));
  }
  return rows;
}

}  // namespace dadavid::cypher
