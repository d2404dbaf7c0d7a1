// UNWIND: one row per list element (none for an empty list or null, one for
// any other value), each a copy of its input row with the variable bound.
#include "cypher/eval/eval_expr.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {

BatchResult pull_unwind(UnwindState& s, const PullContext& ctx) {
  NameSlot variable(s.variable);
  while (s.queue.empty()) {
    RowBatch batch = DADAVID_TRY(next_batch(*s.input, ctx));
    if (batch.empty()) return batch;
    for (Row& row : batch) {
      Value v = DADAVID_TRY(eval_expr_row(ctx.env, row, *s.expr));
      if (v.is_null()) continue;
      if (!v.is_array()) {
        variable.set(row, bound_slot(std::move(v)));
        s.queue.push(std::move(row));
        continue;
      }
      const json::Items& items = v.as_array();
      for (size_t i = 0; i < items.size(); ++i) {
        // The last element takes the input row itself.
        Row out = i + 1 < items.size() ? clone_row(row) : std::move(row);
        variable.set(out, bound_slot(items[i]));
        s.queue.push(std::move(out));
      }
    }
  }
  return s.queue.take();
}

}  // namespace dadavid::cypher
