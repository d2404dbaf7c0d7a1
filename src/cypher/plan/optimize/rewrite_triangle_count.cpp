// Step 13: `rewrite_triangle_count`.
//
// A count over a closed cycle of three relationships becomes a
// `TriangleCount` computed on the adjacency matrices.
//
// The rewrite and its statistics land with the special operators' issue;
// until then the step declines, returning its input unchanged, which keeps
// every plan correct: the special operator only ever runs faster.
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {

PlanPtr rewrite_triangle_count(PlanPtr plan) {
  return plan;
}

}  // namespace dadavid::cypher
