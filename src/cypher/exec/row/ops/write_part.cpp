// A write clause in a read pipeline: every input row is gathered before the
// first write, then the write path applies the clause to them inside the
// statement's write transaction and the rows it returns are handed on.
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {

BatchResult pull_write_part(WritePartState& s, const PullContext& ctx) {
  if (!s.pending_rows) {
    RowBatch rows;
    DADAVID_TRY(pull_to_end(*s.input, ctx, rows));
    if (!ctx.write)
      return err(
          std::string("internal error: WritePart operator reached with no open write transaction"));
    RowBatch written =
        DADAVID_TRY(ctx.write->run_write_part(std::move(rows), s.part, ctx.params()));
    s.pending_rows.emplace();
    s.pending_rows->append(std::move(written));
  }
  return drain_pending(s.pending_rows);
}

}  // namespace dadavid::cypher
