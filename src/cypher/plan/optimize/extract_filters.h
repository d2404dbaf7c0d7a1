// Step 2: every `Filter` reachable from the root through the operators that
// pushdown may cross is taken out of the plan into the predicate list, an
// input's predicates before those of the operator above it. The inputs of
// barrier projections and write parts are optimized by nested calls here.
// A WHERE inside an OPTIONAL MATCH, and any `Filter` below a procedure
// call, stays where the planner put it.
#pragma once

#include <utility>

#include "cypher/plan/logical/logical_plan.h"
#include "cypher/plan/optimize/optimize_context.h"
#include "cypher/plan/optimize/predicate_list.h"

namespace dadavid::cypher {

// Appends the predicates taken out to `out` and returns the plan without
// them.
PlanPtr extract_filters(PlanPtr plan, const OptimizeContext& ctx, PredicateList& out);

}  // namespace dadavid::cypher
