// Step 15: `rewrite_grouped_degree`.
//
//   Aggregate group=[b.name] [count(*)]           GroupedDegree
//     [Filter b:M]                                  (c:L)-[:T]->(b:M)
//       Expand(a-[r:T]->b)               =>         group=[b.name] count(*)
//         [Filter a.age > 3 ...]                    filter(c) age > 3
//           LabelScan a:L (or an index scan)
//
// A count grouped by properties of the far end of one directed single hop
// out of a scan is, per group node, the number of its neighbours over that
// hop that pass the scan's conditions: one pass over adjacency instead of
// an expansion and a hash aggregate. The group node may only be tested for
// labels; the counted node for labels and literal comparisons (given a
// label). count(a.p) counts neighbours where p is not null, and
// count(DISTINCT a) the distinct neighbours. An index scan
// that produced the counted nodes is kept, copied, to enumerate them.
//
// The same holds with the roles swapped, when the count is grouped by
// properties of the scanned node itself (its degree over the hop, as in
// `MATCH (p:L)-[:T]->() RETURN p.name, count(*)`): the scanned node is then
// the group node and may only be tested for labels, so only a label scan
// qualifies, and the far end is the counted node.
#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/optimize/count_rewrite_walk.h"
#include "cypher/plan/optimize/filter_chain.h"
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

struct Scan {
  const std::string* variable = nullptr;
  OptionalText label;
  bool is_index = false;
};

std::optional<Scan> scan_of(const LogicalPlan& plan) {
  if (const auto* s = plan.get_if<LP::LabelScan>()) return Scan{&s->variable, s->label, false};
  if (const auto* s = plan.get_if<LP::NodeIndexScan>()) return Scan{&s->variable, s->label, true};
  if (const auto* s = plan.get_if<LP::NodeRangeScan>()) return Scan{&s->variable, s->label, true};
  return std::nullopt;
}

bool groups_by_properties_of(const std::vector<ProjectionItem>& items, const std::string& g) {
  if (items.empty()) return false;
  for (const ProjectionItem& item : items) {
    const auto* p = item.expression->get_if<Expr::Prop>();
    if (!p || p->variable != g || p->key.empty()) return false;
  }
  return true;
}

// The count's argument as the counted node allows it: count(*) or count(c)
// count every relationship, count(c.p) only those to a c with p not null
// (`nonnull_prop` set), count(DISTINCT c) the distinct counted nodes;
// absent for any other argument (count(DISTINCT c.p) counts values, which
// nodes do not tell).
struct CountedArgument {
  OptionalText nonnull_prop;
  bool distinct = false;
};

std::optional<CountedArgument> counted_argument(const AggregationItem& count,
                                                const std::string& counted) {
  const bool distinct = count.function.distinct;
  if (count.argument->kind() == ExprKind::CountStar && !distinct) return CountedArgument{};
  const auto* p = count.argument->get_if<Expr::Prop>();
  if (!p || p->variable != counted) return std::nullopt;
  if (p->key.empty()) return CountedArgument{{}, distinct};
  if (distinct) return std::nullopt;
  return CountedArgument{OptionalText(p->key), false};
}

// Grouped by the far end `g`, counting the scanned nodes.
PlanPtr match_far_end(const LP::Aggregate& agg, const FilterChain& c1, const LP::Expand& e,
                      const FilterChain& c2, const Scan& scan) {
  const std::string& g = e.dst_var;
  const std::string& s = e.src_var;
  if (!groups_by_properties_of(agg.group_by, g)) return nullptr;
  const AggregationItem& count = agg.aggregations[0];
  std::optional<CountedArgument> argument = counted_argument(count, s);
  if (!argument) return nullptr;
  std::optional<VariablePredicates> group = predicates_of_variable(c1.predicates, g);
  if (!group || !group->comparisons.empty()) return nullptr;
  std::optional<VariablePredicates> counted = predicates_of_variable(c2.predicates, s);
  if (!counted) return nullptr;
  std::optional<OptionalText> counted_label = merge_optional_labels(scan.label, counted->label);
  if (!counted_label || (!*counted_label && !counted->comparisons.empty())) return nullptr;

  LP::GroupedDegree out;
  out.rel_type = e.rel_type;
  out.group_is_dst = !e.is_incoming;
  out.group_label = std::move(group->label);
  out.counted_label = std::move(*counted_label);
  out.counted_nonnull_prop = std::move(argument->nonnull_prop);
  out.counted_distinct = argument->distinct;
  out.counted_filters = std::move(counted->comparisons);
  if (scan.is_index) out.counted_leaf = clone_logical_plan(*c2.stop);
  out.group_var = g;
  out.group_by = clone_projection_items(agg.group_by);
  out.output = count.output_name;
  return make_plan(std::move(out));
}

// Grouped by the scanned node `s` itself, counting the far ends.
PlanPtr match_near_end(const LP::Aggregate& agg, const FilterChain& c1, const LP::Expand& e,
                       const FilterChain& c2, const Scan& scan) {
  const std::string& s = e.src_var;
  const std::string& c = e.dst_var;
  if (scan.is_index || !groups_by_properties_of(agg.group_by, s)) return nullptr;
  const AggregationItem& count = agg.aggregations[0];
  std::optional<CountedArgument> argument = counted_argument(count, c);
  if (!argument) return nullptr;
  std::optional<VariablePredicates> group = predicates_of_variable(c2.predicates, s);
  if (!group || !group->comparisons.empty()) return nullptr;
  std::optional<OptionalText> group_label = merge_optional_labels(scan.label, group->label);
  if (!group_label) return nullptr;
  std::optional<VariablePredicates> counted = predicates_of_variable(c1.predicates, c);
  if (!counted || (!counted->label && !counted->comparisons.empty())) return nullptr;

  LP::GroupedDegree out;
  out.rel_type = e.rel_type;
  // The group node is the stored source of an outgoing hop, the stored
  // target of an incoming one.
  out.group_is_dst = e.is_incoming;
  out.group_label = std::move(*group_label);
  out.counted_label = std::move(counted->label);
  out.counted_nonnull_prop = std::move(argument->nonnull_prop);
  out.counted_distinct = argument->distinct;
  out.counted_filters = std::move(counted->comparisons);
  out.group_var = s;
  out.group_by = clone_projection_items(agg.group_by);
  out.output = count.output_name;
  return make_plan(std::move(out));
}

PlanPtr match_grouped_degree(const LP::Aggregate& agg) {
  if (agg.group_by.empty() || agg.aggregations.size() != 1) return nullptr;
  const AggregationItem& count = agg.aggregations[0];
  if (count.function.kind != AggregateKind::Count) return nullptr;
  const FilterChain c1 = collect_filter_chain(*agg.input);
  const auto* e = c1.stop->get_if<LP::Expand>();
  if (!e || e->is_undirected || e->min_hops != 1 || e->max_hops != 1 || e->needs_path ||
      e->is_var_length || !e->unique_rels.empty() || e->src_var == e->dst_var)
    return nullptr;
  const FilterChain c2 = collect_filter_chain(*e->input);
  std::optional<Scan> scan = scan_of(*c2.stop);
  if (!scan || *scan->variable != e->src_var) return nullptr;
  if (PlanPtr far = match_far_end(agg, c1, *e, c2, *scan)) return far;
  return match_near_end(agg, c1, *e, c2, *scan);
}

}  // namespace

PlanPtr rewrite_grouped_degree(PlanPtr plan) {
  return walk_counting_rewrite(std::move(plan), [](const LogicalPlan& at) -> PlanPtr {
    const auto* agg = at.get_if<LP::Aggregate>();
    return agg ? match_grouped_degree(*agg) : nullptr;
  });
}

}  // namespace dadavid::cypher
