// The walk of the counting rewrites: down through `Filter`, `Project`,
// `Sort`, `Limit` and `Distinct` only, trying `rewrite` at each operator
// reached; a rewrite that declines returns null, and the walk then goes on
// below that operator only when it is one of those five kinds. A barrier's
// input is not entered: its own optimizer call rewrote it already.
#pragma once

#include "cypher/plan/logical/logical_plan.h"
#include "cypher/plan/optimize/rewrite_shapes.h"

namespace dadavid::cypher {

inline bool count_walk_enters(const LogicalPlan& plan) {
  switch (plan.kind()) {
    case LogicalPlanKind::Filter:
    case LogicalPlanKind::Project:
    case LogicalPlanKind::Sort:
    case LogicalPlanKind::Limit:
    case LogicalPlanKind::Distinct:
      return true;
    default:
      return false;
  }
}

template <class F>
PlanPtr walk_counting_rewrite(PlanPtr plan, F&& rewrite) {
  if (PlanPtr leaf = rewrite(*plan)) return leaf;
  if (!count_walk_enters(*plan) || optimized_on_its_own(*plan)) return plan;
  PlanPtr* input = single_input(*plan);
  *input = walk_counting_rewrite(std::move(*input), rewrite);
  return plan;
}

}  // namespace dadavid::cypher
