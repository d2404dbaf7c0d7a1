// The rows of a procedure resolved before planning, joined with each input
// row: input-major, the call's values bound to its output variables. A
// procedure answers a row per node, so the output is made one batch per
// pull, never all at once: a LIMIT above stops the join early, and an
// aggregate above holds one batch of it at a time.
#include <algorithm>

#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/exec/row/row_queue.h"

namespace dadavid::cypher {

BatchResult pull_procedure_call(ProcedureCallState& s, const PullContext& ctx) {
  std::vector<NameSlot> outputs(s.output_vars.begin(), s.output_vars.end());
  const size_t results = s.rows ? s.rows->size() : 0;
  RowBatch out;
  while (out.size() < kBatchRows && !s.input_done) {
    if (s.input_row >= s.pending.size()) {
      s.pending = DADAVID_TRY(next_batch(*s.input, ctx));
      s.input_row = 0;
      s.result_row = 0;
      if (s.pending.empty()) s.input_done = true;
      // Without procedure rows no input row is joined with anything.
      if (results == 0) s.input_row = s.pending.size();
      continue;
    }
    const Row& row = s.pending[s.input_row];
    const ValueRow& result = (*s.rows)[s.result_row];
    Row joined = clone_row(row);
    const size_t n = std::min(outputs.size(), result.size());
    for (size_t i = 0; i < n; ++i) outputs[i].set(joined, Slot(result[i]));
    out.push_back(std::move(joined));
    if (++s.result_row == results) {
      s.result_row = 0;
      ++s.input_row;
    }
  }
  return out;
}

}  // namespace dadavid::cypher
