// The HashJoin operator. Not built yet: answers a clear execution error.
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

BatchResult pull_hash_join(HashJoinState&, const PullContext&) {
  return not_implemented_yet("HashJoin");
}

}  // namespace dadavid::cypher
