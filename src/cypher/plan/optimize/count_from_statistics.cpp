// Step 12: `count_from_statistics`.
//
// An ungrouped count over a label scan, or over a typed single hop, is
// answered from the stored counters: one projected row holding the count.
//
// The rewrite and its statistics land with the special operators' issue;
// until then the step declines, returning its input unchanged, which keeps
// every plan correct: the special operator only ever runs faster.
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {

PlanPtr count_from_statistics(PlanPtr plan, PlannerStats&) {
  return plan;
}

}  // namespace dadavid::cypher
