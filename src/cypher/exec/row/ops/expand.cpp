// The Expand operator: one input batch at a time, its output made at most
// 256 rows per pull from the batch's cursor.
#include "cypher/exec/row/expand/expansion.h"
#include "cypher/exec/row/ops/cursor_pull.h"
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

BatchResult pull_expand(ExpandState& s, const PullContext& ctx) {
  return pull_through_cursor(
      *s.input, s.cursor, ctx,
      [&](RowBatch in) { return start_expand(ctx.env, std::move(in), s.hop); },
      [&](ExpandCursor& c, RowBatch& out) {
        return expand_more(c, ctx.env, s.hop, kBatchRows, out);
      });
}

}  // namespace dadavid::cypher
