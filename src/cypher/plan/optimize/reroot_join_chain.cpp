// Step 10: `reroot_join_chain`.
//
// A join side that is an expand chain over a scan of a variable the other
// side binds is re-rooted on the other side: the chain expands from the
// bound rows, and the scan's label becomes a label predicate.
//
// The rewrite and its statistics land with the special operators' issue;
// until then the step declines, returning its input unchanged, which keeps
// every plan correct: the special operator only ever runs faster.
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {

PlanPtr reroot_join_chain(PlanPtr plan) {
  return plan;
}

}  // namespace dadavid::cypher
