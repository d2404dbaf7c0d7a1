// Lowering: an optimized plan becomes a tree of operator states, one per
// plan operator, with these fusions:
//
// - Two or more single-hop, directed, pathless Expands stacked so that each
//   one starts where the one below ends become one expand chain.
// - A Filter (other than a label test) directly over such an Expand becomes
//   one fused expand-filter.
// - A Sort directly under a Limit becomes a bounded sort keeping skip +
//   count rows (saturating), under the Limit.
// - A HashJoin keeps both sides as plans, not lowered: the join runs its
//   build side first and lowers its probe side with restrictions of its own.
//
// `restrictions` restricts every label scan of the lowered tree whose
// variable it names; the sides of a hash join do not see it. Lowering reads
// the plan only and cannot fail. The states of a hash join point into
// `plan`, so it must outlive the states lowered from it.
#pragma once

#include "cypher/exec/row/operator_state.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

StatePtr lower_plan(const LogicalPlan& plan, const ScanRestrictions& restrictions = {});

}  // namespace dadavid::cypher
