// Step 17: `prune_impossible_hops`.
//
// Runs first in step 17. A typed single-hop `Expand` between labels that no
// relationship of that type joins (by the edge statistics or a bounded
// probe, through `stats`) gets a `Limit` of 0 above it: the branch yields no
// row without touching the graph. Labels known only inside an optional part
// or before a WITH do not count; nothing below a barrier is visited.
//
// The rewrite and its statistics land with the special operators' issue;
// until then the step declines, returning its input unchanged, which keeps
// every plan correct: the special operator only ever runs faster.
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {

PlanPtr prune_impossible_hops(PlanPtr plan, PlannerStats&) {
  return plan;
}

}  // namespace dadavid::cypher
