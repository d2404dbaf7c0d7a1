// The fused chain of single hops, at most 256 finished rows per pull; the
// rows of one input batch are all handed out before the next is pulled.
#include "cypher/exec/row/expand/expand_chain.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

BatchResult pull_expand_chain(ExpandChainState& s, const PullContext& ctx) {
  RowBatch out;
  out.reserve(kBatchRows);
  for (;;) {
    if (!s.cursor || s.cursor->done()) {
      s.cursor.reset();
      RowBatch in = DADAVID_TRY(next_batch(*s.input, ctx));
      if (in.empty()) return in;
      s.cursor = DADAVID_TRY(start_chain(ctx.graph, std::move(in), s.steps));
    }
    chain_more(*s.cursor, s.steps, kBatchRows, out);
    if (!out.empty()) return out;
  }
}

}  // namespace dadavid::cypher
