// Lowering: an optimized plan becomes a tree of operator states, one per
// plan operator, with these fusions:
//
// - Two or more single-hop, directed, pathless Expands stacked so that each
//   one starts where the one below ends become one expand chain.
// - A Filter (other than a label test) directly over such an Expand becomes
//   one fused expand-filter.
// - A Sort directly under a Limit becomes a bounded sort keeping skip +
//   count rows (saturating), under the Limit.
// - A HashJoin keeps both sides as plans, not lowered: the join runs one
//   side first and lowers the other with restrictions of its own.
//
// `restrictions` restricts every label scan of the lowered tree whose
// variable it names, and the rows of every expansion that reaches such a
// variable (kept where it binds a listed node), but none below a Limit or
// an OPTIONAL MATCH, where every row counts, nor for a name an operator on
// the way binds anew; the sides of a hash join do not see it. Lowering reads
// the plan only and cannot fail. The states of a hash join point into
// `plan`, so it must outlive the states lowered from it.
#pragma once

#include <string>
#include <vector>

#include "cypher/exec/row/operator_state.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

StatePtr lower_plan(const LogicalPlan& plan, const ScanRestrictions& restrictions = {});

// Whether restrictions of `vars` reach every scan `plan` starts from, so
// that a run restricted to some rows' nodes does work in proportion to
// them: each start is a label scan of one of `vars` that `lower_plan`
// restricts. A nested join runs its sides with restrictions of its own.
bool restricted_at_every_start(const LogicalPlan& plan, std::vector<std::string> vars);
// Whether an expansion of `plan` binds one of `vars` where restrictions of
// them reach it, dropping the rows of other nodes before the hops above.
bool restricted_by_an_expansion(const LogicalPlan& plan, std::vector<std::string> vars);
// Whether restrictions of `vars` reach any scan or expansion of `plan`.
bool restricted_anywhere(const LogicalPlan& plan, std::vector<std::string> vars);

}  // namespace dadavid::cypher
