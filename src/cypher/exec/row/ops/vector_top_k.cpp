// The VectorTopK leaf. Not built yet: answers a clear execution error.
#include "cypher/exec/row/leaf.h"
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

LeafRows eval_vector_top_k(const LogicalPlan::VectorTopK&, const PullContext&) {
  return not_implemented_yet("VectorTopK");
}

}  // namespace dadavid::cypher
