// The filter: a label test answered with one label-index probe per input
// batch, a comparison of a node property with a constant read for the
// whole batch at once, a string test of one tested once per distinct text,
// any other predicate evaluated per row. Pulls until some row of an
// input batch passes, so it never answers an empty batch before the end.
#include <algorithm>

#include "core/store/reads.h"
#include "cypher/eval/eval_expr.h"
#include "cypher/eval/functions/string_tests.h"
#include "cypher/exec/row/batch_property.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/predicate.h"
#include "cypher/exec/row/row_names.h"

namespace dadavid::cypher {
namespace {

// Rows whose variable is a node carrying the label; a null, an unbound name
// or any other kind of slot drops the row.
Result<RowBatch, std::string> keep_labelled(RowBatch batch, const FilterExpr& test,
                                            const PullContext& ctx) {
  NameSlot variable(test.variable);
  std::vector<uint64_t> ids;
  ids.reserve(batch.size());
  for (const Row& row : batch) {
    const Slot* s = variable.get(row);
    if (s && s->kind() == SlotKind::NodeId) ids.push_back(s->node_id());
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<uint64_t> labelled =
      DADAVID_TRY(core_text(core::filter_nodes_by_label(ctx.graph.store(), ids, test.label)));
  std::sort(labelled.begin(), labelled.end());
  RowBatch kept;
  for (Row& row : batch) {
    const Slot* s = variable.get(row);
    if (s && s->kind() == SlotKind::NodeId &&
        std::binary_search(labelled.begin(), labelled.end(), s->node_id()))
      kept.push_back(std::move(row));
  }
  return kept;
}

bool is_constant_operand(const Expr& e) {
  return e.kind() == ExprKind::Literal || e.kind() == ExprKind::Param;
}

// `n.key <op> constant` (either way round) over a batch whose rows all bind
// n to a node: the property read once for the batch, the constant once.
// Declines (none) when the batch does not fit; the rows are then evaluated
// one by one.
std::optional<std::vector<bool>> batch_comparison(const RowBatch& batch, const WhereClause& where,
                                                  const PullContext& ctx) {
  if (where.kind == WhereClause::Kind::Expr) return std::nullopt;
  const Expr::Prop* left = property_read(*where.left);
  const Expr::Prop* right = property_read(*where.right);
  const bool prop_left = left && is_constant_operand(*where.right);
  if (!prop_left && !(right && is_constant_operand(*where.left))) return std::nullopt;
  auto constant = eval_expr_row(ctx.env, batch.front(), prop_left ? *where.right : *where.left);
  if (!constant.ok()) return std::nullopt;
  auto values = gather_batch_property(ctx.env, batch, prop_left ? *left : *right);
  if (!values) return std::nullopt;
  std::vector<bool> pass(batch.size());
  for (size_t i = 0; i < batch.size(); ++i)
    pass[i] = prop_left ? comparison_passes(where.kind, (*values)[i], *constant)
                        : comparison_passes(where.kind, *constant, (*values)[i]);
  return pass;
}

// `n.key CONTAINS text` (or STARTS WITH, ENDS WITH; either way round; NOT
// of one) over a batch whose rows all bind n to a node: each distinct text
// of the property tested once on the property columns. Declines (none) as
// above, and when the constant is no text.
std::optional<std::vector<bool>> batch_string_test(const RowBatch& batch, const WhereClause& where,
                                                   const PullContext& ctx) {
  if (where.kind != WhereClause::Kind::Expr || !where.left) return std::nullopt;
  const std::optional<StringTestCall> test = string_test_call(*where.left);
  if (!test) return std::nullopt;
  const Expr::FunctionCall* call = test->call;
  const Expr::Prop* left = property_read(*call->args[0]);
  const Expr::Prop* right = property_read(*call->args[1]);
  const bool prop_left = left && is_constant_operand(*call->args[1]);
  if (!prop_left && !(right && is_constant_operand(*call->args[0]))) return std::nullopt;
  auto constant = eval_expr_row(ctx.env, batch.front(), *call->args[prop_left ? 1 : 0]);
  if (!constant.ok() || !constant->is_string()) return std::nullopt;
  const std::string_view k = constant->as_string();
  core::TextTest accepts = [&](std::string_view cell) {
    return string_test_of_cell(test->test, prop_left, cell, k) != test->negated;
  };
  auto matched = match_batch_texts(ctx.env, batch, prop_left ? *left : *right, accepts);
  if (!matched) return std::nullopt;
  return std::vector<bool>(matched->begin(), matched->end());
}

Result<RowBatch, std::string> keep_passing(RowBatch batch, const WhereClause& where,
                                           const PullContext& ctx) {
  std::optional<std::vector<bool>> pass = batch_comparison(batch, where, ctx);
  if (!pass) pass = batch_string_test(batch, where, ctx);
  size_t kept = 0;
  for (size_t i = 0; i < batch.size(); ++i) {
    const bool keep = pass ? (*pass)[i] : DADAVID_TRY(eval_predicate(ctx.env, batch[i], where));
    if (!keep) continue;
    if (kept != i) batch[kept] = std::move(batch[i]);
    ++kept;
  }
  batch.resize(kept);
  return batch;
}

}  // namespace

BatchResult pull_filter(FilterState& s, const PullContext& ctx) {
  const bool label_test = s.expression.kind == FilterKind::HasLabel;
  if (!label_test && !s.where) s.where = DADAVID_TRY(filter_expr_to_where_clause(s.expression));
  for (;;) {
    RowBatch batch = DADAVID_TRY(next_batch(*s.input, ctx));
    if (batch.empty()) return batch;
    RowBatch kept = label_test ? DADAVID_TRY(keep_labelled(std::move(batch), s.expression, ctx))
                               : DADAVID_TRY(keep_passing(std::move(batch), *s.where, ctx));
    if (!kept.empty()) return kept;
  }
}

}  // namespace dadavid::cypher
