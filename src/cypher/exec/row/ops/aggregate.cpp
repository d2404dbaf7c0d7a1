// The Aggregate operator. Not built yet: answers a clear execution error.
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

BatchResult pull_aggregate(AggregateState&, const PullContext&) {
  return not_implemented_yet("Aggregate");
}

}  // namespace dadavid::cypher
