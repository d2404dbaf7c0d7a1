// The rows of a procedure resolved before planning, joined with each input
// row: input-major, the call's values bound to its output variables.
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/row_names.h"

namespace dadavid::cypher {

BatchResult pull_procedure_call(ProcedureCallState& s, const PullContext& ctx) {
  std::vector<NameSlot> outputs(s.output_vars.begin(), s.output_vars.end());
  while (s.queue.empty()) {
    RowBatch batch = DADAVID_TRY(next_batch(*s.input, ctx));
    if (batch.empty()) return batch;
    for (const Row& row : batch) {
      for (const ValueRow& result : s.rows) {
        Row out = clone_row(row);
        const size_t n = std::min(outputs.size(), result.size());
        for (size_t i = 0; i < n; ++i) outputs[i].set(out, Slot(result[i]));
        s.queue.push(std::move(out));
      }
    }
  }
  return s.queue.take();
}

}  // namespace dadavid::cypher
