// Shape tests and links that the structural and counting rewrites share.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

// Whether the rows leaving `plan` bind `name` (the names of
// `plan_output_variables`).
bool plan_binds(const LogicalPlan& plan, std::string_view name);

// The names bound in the rows leaving an operator, carried up by the
// bottom-up rewrites so that each test is a lookup, not a walk of the
// subtree: a plan's names are built once, whatever its depth.
using BoundNames = std::unordered_set<std::string>;

// Every name bound where the rows leave `plan` (a walk of its subtree).
BoundNames bound_names(const LogicalPlan& plan);

// The names leaving `plan` from the names leaving its one input (ignored
// when they do not flow up, as from a barrier's input).
BoundNames bound_names_over(const LogicalPlan& plan, BoundNames input);

// The names of a join from those of its two sides.
BoundNames merge_bound_names(BoundNames a, BoundNames b);

// Whether the operator's input is optimized by a call of its own before the
// outer steps run (a barrier projection's, a write part's): the outer
// rewrites then find nothing new there and leave it unvisited, so a chain
// of such operators is optimized in time linear in its length.
bool optimized_on_its_own(const LogicalPlan& plan);

// The input link of an operator with one input; null for leaves and joins.
PlanPtr* single_input(LogicalPlan& node);

// One hop exactly: both bounds 1.
inline bool is_single_hop(const LogicalPlan::Expand& e) {
  return e.min_hops == 1 && e.max_hops == 1;
}

// skip + count, the largest count instead of wrapping.
inline uint64_t saturating_sum(uint64_t a, uint64_t b) {
  return a > kUnbounded - b ? kUnbounded : a + b;
}

// One `Filter` per predicate over `node`, the first predicate outermost.
PlanPtr wrap_in_filters(PlanPtr node, std::vector<FilterExpr> predicates);

}  // namespace dadavid::cypher
