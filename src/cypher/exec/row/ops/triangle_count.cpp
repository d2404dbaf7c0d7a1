// The TriangleCount leaf. Not built yet: answers a clear execution error.
#include "cypher/exec/row/leaf.h"
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

LeafRows eval_triangle_count(const LogicalPlan::TriangleCount&, const PullContext&) {
  return not_implemented_yet("TriangleCount");
}

}  // namespace dadavid::cypher
