// The Sort operator: on the first pull it feeds every input batch to the
// row sorter and then hands the sorted rows out. Under a Limit the sorter is
// bounded, so ORDER BY ... LIMIT k holds about 2k rows, not the input.
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/sort_rows.h"

namespace dadavid::cypher {

BatchResult pull_sort(SortState& s, const PullContext& ctx) {
  if (!s.pending_rows) {
    RowSorter sorter(s.items, s.limit);
    for (;;) {
      RowBatch batch = DADAVID_TRY(next_batch(*s.input, ctx));
      if (batch.empty()) break;
      DADAVID_TRY(sorter.add(ctx.env, std::move(batch)));
    }
    s.pending_rows.emplace();
    s.pending_rows->append(sorter.finish());
  }
  return drain_pending(s.pending_rows);
}

}  // namespace dadavid::cypher
