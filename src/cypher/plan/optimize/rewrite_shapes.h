// Shape tests and links that the structural and counting rewrites share.
#pragma once

#include <string_view>
#include <vector>

#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

// Whether the rows leaving `plan` bind `name` (the names of
// `plan_output_variables`).
bool plan_binds(const LogicalPlan& plan, std::string_view name);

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
