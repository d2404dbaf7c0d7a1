// OPTIONAL MATCH over its own input: the input's rows unchanged, or, when
// the input yields no row at all, one row with the optional variables null.
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/row_names.h"

namespace dadavid::cypher {

BatchResult pull_optional_match(OptionalMatchState& s, const PullContext& ctx) {
  RowBatch batch = DADAVID_TRY(next_batch(*s.input, ctx));
  if (!batch.empty()) {
    s.saw_rows = true;
    return batch;
  }
  if (s.saw_rows || s.null_emitted) return batch;
  s.null_emitted = true;
  Row row = new_row(ctx.schema);
  for (const std::string& name : s.null_vars) row_set(row, name, Slot(Value()));
  batch.push_back(std::move(row));
  return batch;
}

}  // namespace dadavid::cypher
