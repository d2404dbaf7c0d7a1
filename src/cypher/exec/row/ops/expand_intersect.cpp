// The ExpandIntersect operator. Not built yet: answers a clear execution error.
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

BatchResult pull_expand_intersect(ExpandIntersectState&, const PullContext&) {
  return not_implemented_yet("ExpandIntersect");
}

}  // namespace dadavid::cypher
