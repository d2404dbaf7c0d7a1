// The PathCount leaf. Not built yet: answers a clear execution error.
#include "cypher/exec/row/leaf.h"
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

LeafRows eval_path_count(const LogicalPlan::PathCount&, const PullContext&) {
  return not_implemented_yet("PathCount");
}

}  // namespace dadavid::cypher
