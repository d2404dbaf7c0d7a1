// The pull interface of the row pipeline. Every state follows one protocol:
//
// 1. A batch holds at most 256 rows. An empty batch means the state is
//    exhausted, and every further pull answers an empty batch again.
// 2. A state never answers an empty batch while it may still produce rows:
//    states that drop rows, or that make nothing of a whole input batch,
//    pull the next input batch instead.
// 3. The first error of a child, or of the state itself, is returned at
//    once; rows not yet handed out are released with it. The caller then
//    stops pulling and releases the tree.
// 4. Buffering states pull one whole input batch while their buffer is
//    empty and hand out at most 256 of its output rows per pull; one-shot
//    states compute their whole output on the first pull.
// 5. Rows keep their input order unless an operator says otherwise.
//
// Not here: the operators (ops/), which `next_batch` dispatches to by kind.
#pragma once

#include "cypher/exec/row/operator_state.h"
#include "cypher/exec/row/pull_context.h"

namespace dadavid::cypher {

BatchResult next_batch(OperatorState& state, const PullContext& ctx);

// Pulls `state` until its end, appending every row to `out`; the first
// error ends it (`out` then holds the rows gathered so far).
Result<void, std::string> pull_to_end(OperatorState& state, const PullContext& ctx, RowBatch& out);

}  // namespace dadavid::cypher
