// Step 16: `push_top_k_into_grouped_degree`.
//
// A `Limit` and `Sort` on the count over a `GroupedDegree` become its
// `count_window`, so only the top groups are ever materialised.
//
// The rewrite and its statistics land with the special operators' issue;
// until then the step declines, returning its input unchanged, which keeps
// every plan correct: the special operator only ever runs faster.
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {

PlanPtr push_top_k_into_grouped_degree(PlanPtr plan) {
  return plan;
}

}  // namespace dadavid::cypher
