// Step 9: `rewrite_correlated_seek`.
//
// A `Filter` over a `HashJoin` that equates an indexed property of one
// side's scanned node with an expression of the other side becomes a
// `CorrelatedIndexSeek` over that other side: per row, an index lookup
// instead of a scan and a join.
//
// The rewrite and its statistics land with the special operators' issue;
// until then the step declines, returning its input unchanged, which keeps
// every plan correct: the special operator only ever runs faster.
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {

PlanPtr rewrite_correlated_seek(PlanPtr plan, PlannerStats&) {
  return plan;
}

}  // namespace dadavid::cypher
