// The GroupedDegree leaf. Not built yet: answers a clear execution error.
#include "cypher/exec/row/leaf.h"
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

LeafRows eval_grouped_degree(const LogicalPlan::GroupedDegree&, const PullContext&) {
  return not_implemented_yet("GroupedDegree");
}

}  // namespace dadavid::cypher
