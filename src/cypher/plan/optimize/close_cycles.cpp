// Step 11: `close_cycles`.
//
// A single-hop `Expand` into a variable its input already binds becomes a
// `MultiwayJoin` that closes the cycle: it keeps the rows whose two ends are
// joined by such a relationship instead of expanding and comparing.
//
// The rewrite and its statistics land with the special operators' issue;
// until then the step declines, returning its input unchanged, which keeps
// every plan correct: the special operator only ever runs faster.
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {

PlanPtr close_cycles(PlanPtr plan) {
  return plan;
}

}  // namespace dadavid::cypher
