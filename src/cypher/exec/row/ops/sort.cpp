// The Sort operator. Not built yet: answers a clear execution error.
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

BatchResult pull_sort(SortState&, const PullContext&) {
  return not_implemented_yet("Sort");
}

}  // namespace dadavid::cypher
