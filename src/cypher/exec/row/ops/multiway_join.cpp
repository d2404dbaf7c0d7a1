// The MultiwayJoin operator. Not built yet: answers a clear execution error.
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

BatchResult pull_multiway_join(MultiwayJoinState&, const PullContext&) {
  return not_implemented_yet("MultiwayJoin");
}

}  // namespace dadavid::cypher
