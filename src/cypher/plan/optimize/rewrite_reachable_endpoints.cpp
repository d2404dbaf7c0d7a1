// After step 18: `rewrite_reachable_endpoints`.
//
//   Distinct (or an Aggregate of count(DISTINCT ...), min, max)
//     ...
//       Expand(a-[*m..n]->b)            =>   Expand(a-[*m..n]->b), reachable only
//
// A variable-length hop walks every trail (no relationship twice), and on a
// dense graph their number grows exponentially with the length. When nothing
// reads the relationships or the path, and every operator between the hop
// and a de-duplicating one keeps the set of rows whatever the multiplicity
// of its input, only which (a, b) pairs occur matters. For a directed hop
// with a minimum of 0 or 1 those pairs are exactly the nodes a breadth-first
// search reaches within the maximum: a shortest walk to b repeats no node,
// so it is a trail, and a shortest closed walk from a is a cycle, again a
// trail. The hop then yields each reached node once, in breadth-first
// order, and costs the edges it reaches.
//
// Declined, the hop keeps walking trails: an undirected hop (a-b-a walks
// back over one relationship, which no trail does), a minimum of 2 or more
// (a->b->a->b is a walk of 3 but no trail ends at b after 2 or more steps),
// a hop that must avoid relationships bound before it, and anything between
// it and the de-duplication that counts, orders or cuts rows: LIMIT, an
// aggregate other than count(DISTINCT), min and max, collect and the other
// order-sensitive aggregates, writes, procedure calls, and a DISTINCT on
// only some of the columns (which row of a group it keeps depends on order).
#include <utility>
#include <variant>

#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

bool walks_trails_for_endpoints_only(const LP::Expand& e) {
  return e.is_var_length && e.rel_var.empty() && !e.needs_path && !e.is_undirected &&
         e.unique_rels.empty() && e.min_hops <= 1;
}

// An aggregate whose result is the same for any multiplicity of its rows.
bool multiplicity_blind(const AggregationItem& a) {
  switch (a.function.kind) {
    case AggregateKind::Count:
      return a.function.distinct && a.argument != nullptr;
    case AggregateKind::Min:
    case AggregateKind::Max:
      return true;
    default:
      return false;
  }
}

bool aggregate_is_multiplicity_blind(const LP::Aggregate& a) {
  for (const AggregationItem& item : a.aggregations)
    if (!multiplicity_blind(item)) return false;
  return true;
}

// A DISTINCT over every column leaves the same rows for any multiplicity.
bool distinct_over_all_columns(const LP::Distinct& d) {
  if (!d.keys) return true;
  const auto* p = d.input ? d.input->get_if<LP::Project>() : nullptr;
  return p && p->items.size() == d.keys->size();
}

// `blind`: whether the operators above `plan` give the same rows whatever
// the multiplicity of the rows leaving it.
void mark(PlanPtr& plan, bool blind) {
  if (!plan) return;
  std::visit(
      [&](auto& op) {
        using T = std::decay_t<decltype(op)>;
        bool below = false;
        if constexpr (std::is_same_v<T, LP::Expand>) {
          if (blind && walks_trails_for_endpoints_only(op)) op.reachable_only = true;
          below = blind;
        } else if constexpr (std::is_same_v<T, LP::Distinct>) {
          below = blind || distinct_over_all_columns(op);
        } else if constexpr (std::is_same_v<T, LP::Aggregate>) {
          below = aggregate_is_multiplicity_blind(op);
        } else if constexpr (std::is_same_v<T, LP::Filter> || std::is_same_v<T, LP::Project> ||
                             std::is_same_v<T, LP::Sort> || std::is_same_v<T, LP::OptionalMatch> ||
                             std::is_same_v<T, LP::Unwind> || std::is_same_v<T, LP::HashJoin> ||
                             std::is_same_v<T, LP::MultiwayJoin> ||
                             std::is_same_v<T, LP::ExpandIntersect>) {
          // Each output row depends on one input row (or one of each side):
          // duplicates in, duplicates out, and no new row either way.
          below = blind;
        }
        if constexpr (requires { op.input; }) {
          mark(op.input, below);
        } else if constexpr (requires { op.left; }) {
          mark(op.left, below);
          mark(op.right, below);
        }
      },
      plan->node);
}

}  // namespace

PlanPtr rewrite_reachable_endpoints(PlanPtr plan) {
  mark(plan, false);
  return plan;
}

}  // namespace dadavid::cypher
