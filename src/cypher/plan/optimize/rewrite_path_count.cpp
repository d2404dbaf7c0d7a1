// Step 14: `rewrite_path_count`.
//
// A count over an expand chain becomes a `PathCount`: the number of paths
// by matrix products, without enumerating them.
//
// The rewrite and its statistics land with the special operators' issue;
// until then the step declines, returning its input unchanged, which keeps
// every plan correct: the special operator only ever runs faster.
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {

PlanPtr rewrite_path_count(PlanPtr plan) {
  return plan;
}

}  // namespace dadavid::cypher
