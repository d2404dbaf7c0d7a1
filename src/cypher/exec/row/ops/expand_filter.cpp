// The fused expand-filter operator. Not built yet: answers a clear execution error.
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

BatchResult pull_expand_filter(ExpandFilterState&, const PullContext&) {
  return not_implemented_yet("fused expand-filter");
}

}  // namespace dadavid::cypher
