// Step 15: `rewrite_grouped_degree`.
//
// A count grouped by one end of a single hop becomes a `GroupedDegree`:
// degrees read per group node instead of expanding every edge.
//
// The rewrite and its statistics land with the special operators' issue;
// until then the step declines, returning its input unchanged, which keeps
// every plan correct: the special operator only ever runs faster.
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {

PlanPtr rewrite_grouped_degree(PlanPtr plan) {
  return plan;
}

}  // namespace dadavid::cypher
