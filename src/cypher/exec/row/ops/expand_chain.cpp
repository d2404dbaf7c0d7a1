// The fused chain of single hops, at most 256 finished rows per pull.
#include "cypher/exec/row/expand/expand_chain.h"
#include "cypher/exec/row/ops/cursor_pull.h"
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

BatchResult pull_expand_chain(ExpandChainState& s, const PullContext& ctx) {
  return pull_through_cursor(
      *s.input, s.cursor, ctx,
      [&](RowBatch in) { return start_chain(ctx.graph, std::move(in), s.steps); },
      [&](ChainCursor& c, RowBatch& out) -> Result<void, std::string> {
        chain_more(c, s.steps, kBatchRows, out);
        return {};
      });
}

}  // namespace dadavid::cypher
