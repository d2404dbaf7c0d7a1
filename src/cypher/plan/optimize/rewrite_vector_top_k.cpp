// Step 7: `rewrite_vector_top_k`.
//
// A `Limit` over a `Sort` by vector distance (or similarity) to a query
// vector, on the variable of a label scan, becomes one `VectorTopK` that asks
// the vector index for the k = skip + count nearest nodes (a saturating sum:
// an unbounded count stays unbounded). Same rows: the index answers exactly
// the nodes the sort would have put first.
//
// The rewrite and its statistics land with the special operators' issue;
// until then the step declines, returning its input unchanged, which keeps
// every plan correct: the special operator only ever runs faster.
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {

PlanPtr rewrite_vector_top_k(PlanPtr plan) {
  return plan;
}

}  // namespace dadavid::cypher
