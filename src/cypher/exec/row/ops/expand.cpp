// The Expand operator: one input batch at a time, its output made at most
// 256 rows per pull from the batch's cursor. The rows of one input batch
// are all handed out before the next batch is pulled.
#include "cypher/exec/row/expand/expansion.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

BatchResult pull_expand(ExpandState& s, const PullContext& ctx) {
  RowBatch out;
  out.reserve(kBatchRows);
  for (;;) {
    if (!s.cursor || s.cursor->done()) {
      s.cursor.reset();
      RowBatch in = DADAVID_TRY(next_batch(*s.input, ctx));
      if (in.empty()) return in;
      s.cursor = DADAVID_TRY(start_expand(ctx.graph, std::move(in), s.hop));
    }
    DADAVID_TRY(expand_more(*s.cursor, ctx.env, s.hop, kBatchRows, out));
    // Fewer than a full batch means the input batch is done.
    if (!out.empty()) return out;
  }
}

}  // namespace dadavid::cypher
