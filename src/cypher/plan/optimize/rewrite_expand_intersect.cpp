// Step 18: `rewrite_expand_intersect`.
//
// A `MultiwayJoin` directly over a single-hop `Expand` becomes an
// `ExpandIntersect`: the candidates of the new node are the intersection of
// two neighbour lists instead of an expansion followed by a check.
//
// The rewrite and its statistics land with the special operators' issue;
// until then the step declines, returning its input unchanged, which keeps
// every plan correct: the special operator only ever runs faster.
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {

PlanPtr rewrite_expand_intersect(PlanPtr plan) {
  return plan;
}

}  // namespace dadavid::cypher
