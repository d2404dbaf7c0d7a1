// The row-pipeline entry.
#include "cypher/exec/row/run_pipeline.h"

#include "cypher/exec/row/lower.h"
#include "cypher/exec/row/next_batch.h"

namespace dadavid::cypher {

// Lowers the plan anew on each call, so no operator state carries over between runs.
Result<RowBatch, std::string> run_row_pipeline(const LogicalPlan& plan, const PullContext& ctx,
                                               const ScanRestrictions& restrictions) {
  StatePtr root = lower_plan(plan, restrictions);
  RowBatch rows;
  // An error returns here, so callers never get a partial batch.
  DADAVID_TRY(pull_to_end(*root, ctx, rows));
  return rows;
}

}  // namespace dadavid::cypher
