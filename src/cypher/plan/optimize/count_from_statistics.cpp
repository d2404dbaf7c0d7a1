// Step 12: `count_from_statistics`.
//
// An ungrouped count over a label scan, or over a typed single hop out of
// an unlabelled scan, is answered from the stored counters: one projected
// row holding the count, taken at planning time. Every relationship has
// exactly one start node, so the hop's count is the type's count whatever
// its direction.
//
// A stored 0 stays with the executor: the store reports 0 for an unknown
// label as well, and counting nothing is cheap. Below a filter, a join or an
// optional part the count depends on more than the counters, so the walk
// stops there.
#include <limits>

#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

bool counts_rows(const LP::Aggregate& a) {
  if (!a.group_by.empty() || a.aggregations.size() != 1) return false;
  const AggregationItem& item = a.aggregations.front();
  if (item.function.kind != AggregateKind::Count || item.function.distinct) return false;
  if (!item.argument) return false;
  if (item.argument->kind() == ExprKind::CountStar) return true;
  const auto* p = item.argument->get_if<Expr::Prop>();
  return p && p->key.empty();
}

std::optional<uint64_t> stored_count(const LogicalPlan& input, PlannerStats& stats) {
  if (const auto* scan = input.get_if<LP::LabelScan>()) {
    if (!scan->label) return std::nullopt;
    return stats.label_count_estimate(*scan->label);
  }
  const auto* e = input.get_if<LP::Expand>();
  if (!e || !e->rel_type || e->is_undirected || e->min_hops != 1 || e->max_hops != 1)
    return std::nullopt;
  const auto* scan = e->input->get_if<LP::LabelScan>();
  if (!scan || scan->label) return std::nullopt;
  return stats.edge_type_count(*e->rel_type);
}

PlanPtr rewrite_aggregate(PlanPtr plan, PlannerStats& stats) {
  auto& a = std::get<LP::Aggregate>(plan->node);
  if (!stats.has_graph() || !counts_rows(a)) return plan;
  const std::optional<uint64_t> n = stored_count(*a.input, stats);
  // A count beyond the signed range has no integer literal.
  if (!n || *n == 0 || *n > uint64_t{std::numeric_limits<int64_t>::max()}) return plan;
  std::vector<ProjectionItem> items;
  items.push_back(ProjectionItem{make_expr(Expr::Literal{LiteralValue(*n)}),
                                 std::move(a.aggregations.front().output_name)});
  return make_plan(LP::Project{make_plan(LP::SingleRow{}), std::move(items), false});
}

}  // namespace

PlanPtr count_from_statistics(PlanPtr plan, PlannerStats& stats) {
  LogicalPlan& node = *plan;
  switch (node.kind()) {
    case LogicalPlanKind::Project: {
      auto& p = std::get<LP::Project>(node.node);
      if (!p.is_barrier) p.input = count_from_statistics(std::move(p.input), stats);
      return plan;
    }
    case LogicalPlanKind::Sort: {
      auto& s = std::get<LP::Sort>(node.node);
      s.input = count_from_statistics(std::move(s.input), stats);
      return plan;
    }
    case LogicalPlanKind::Limit: {
      auto& l = std::get<LP::Limit>(node.node);
      l.input = count_from_statistics(std::move(l.input), stats);
      return plan;
    }
    case LogicalPlanKind::Distinct: {
      auto& d = std::get<LP::Distinct>(node.node);
      d.input = count_from_statistics(std::move(d.input), stats);
      return plan;
    }
    case LogicalPlanKind::Aggregate:
      return rewrite_aggregate(std::move(plan), stats);
    default:
      return plan;
  }
}

}  // namespace dadavid::cypher
