// Aggregate extraction, sort-key substitution and the generated names a
// sort key refers to.
#include "cypher/plan/initial/aggregates.h"

#include <algorithm>

#include "cypher/plan/initial/sub_exprs.h"
#include "cypher/validate/expr_equality.h"

namespace dadavid::cypher {
namespace {

bool same_function(const AggregateFunction& a, const AggregateFunction& b) {
  if (a.kind != b.kind) return false;
  if (is_percentile(a.kind)) {
    // The missing-operand test comes first because expr_eq gets dereferenced pointers: two absent
    // operands count as equal, one absent as different.
    if (!a.percentile || !b.percentile) return !a.percentile && !b.percentile;
    return expr_eq(*a.percentile, *b.percentile);
  }
  return a.distinct == b.distinct;
}

// The output name of an equal aggregation already listed, else a new one.
const std::string& aggregation_name(const Expr& found, std::vector<AggregationItem>& aggregations,
                                    uint64_t& counter, std::string_view prefix) {
  // Null here means count(*), since extract_aggregates passes only CountStar and Agg nodes; the
  // branches below rely on that.
  const auto* agg = found.get_if<Expr::Agg>();
  for (const AggregationItem& item : aggregations) {
    if (agg) {
      if (same_function(item.function, agg->function) && item.argument && agg->argument &&
          expr_eq(*item.argument, *agg->argument))
        return item.output_name;
    } else if (item.function.kind == AggregateKind::Count && !item.function.distinct &&
               item.argument && item.argument->kind() == ExprKind::CountStar) {
      return item.output_name;
    }
  }
  // Only a new item advances the counter. With prefix "_ret_agg_" and counter 3, two occurrences
  // of count(*) both become "_ret_agg_3" and the counter ends at 4.
  std::string name(prefix);
  name += std::to_string(counter++);
  if (agg) {
    aggregations.push_back(AggregationItem{clone_aggregate_function(agg->function),
                                           clone_expr(agg->argument), std::move(name)});
  } else {
    aggregations.push_back(AggregationItem{AggregateFunction{AggregateKind::Count, false, nullptr},
                                           make_expr(Expr::CountStar{}), std::move(name)});
  }
  // The reference points into the vector, so it must be used before another aggregation is
  // appended, which may move the items.
  return aggregations.back().output_name;
}

bool is_generated_agg_name(std::string_view name) {
  return name.starts_with(kReturnAggregatePrefix) || name.starts_with(kOrderAggregatePrefix);
}

}  // namespace

void extract_aggregates(ExprPtr& expr, std::vector<AggregationItem>& aggregations,
                        uint64_t& counter, std::string_view prefix) {
  if (!expr) return;
  switch (expr->kind()) {
    case ExprKind::CountStar:
    case ExprKind::Agg:
      // The old expression goes only after the name is taken from it.
      expr = plan_exprs::bare_reference(aggregation_name(*expr, aggregations, counter, prefix));
      return;
    case ExprKind::PatternComprehension:
    case ExprKind::Prop:
    case ExprKind::Literal:
    case ExprKind::Param:
    case ExprKind::HasLabel:
      return;
    default:
      plan_exprs::for_each_sub_expr(
          *expr, [&](ExprPtr& sub) { extract_aggregates(sub, aggregations, counter, prefix); });
  }
}

namespace {

// The whole expression is tried before its parts, so the largest match wins: with `n.age + 1 AS x`
// and `n.age AS y`, the key `n.age + 1` becomes x and not y + 1. Both e and each item's expression
// must be non-null, as they are dereferenced unchecked.
void substitute(ExprPtr& e, const std::vector<NamedExpr>& items) {
  for (const NamedExpr& item : items) {
    if (expr_eq(*e, *item.expr)) {
      // The assignment drops the matched subtree, so no item's expression may point into the sort
      // key being rewritten.
      e = plan_exprs::bare_reference(item.name);
      return;
    }
  }
  plan_exprs::for_each_sub_expr(*e, [&](ExprPtr& sub) { substitute(sub, items); });
}

}  // namespace

void substitute_projected_exprs(SortItem& item, const std::vector<NamedExpr>& items) {
  if (item.expr) substitute(item.expr, items);
}

void collect_generated_agg_refs(const Expr& e, std::vector<std::string>& names) {
  switch (e.kind()) {
    case ExprKind::Prop: {
      const auto& p = *e.get_if<Expr::Prop>();
      // A bare reference is a Prop without a key, so a property read on a generated name is not
      // collected. The linear search keeps names in first-seen order.
      if (p.key.empty() && is_generated_agg_name(p.variable) &&
          std::find(names.begin(), names.end(), p.variable) == names.end())
        names.push_back(p.variable);
      return;
    }
    case ExprKind::Agg:
    case ExprKind::CountStar:
    case ExprKind::PatternComprehension:
      return;
    default:
      plan_exprs::for_each_sub_expr(
          e, [&](const ExprPtr& sub) { collect_generated_agg_refs(*sub, names); });
  }
}

}  // namespace dadavid::cypher
