// The row-pipeline entry: lower a read plan, pull its root to the end and
// return every row in order, or the first error (the rows gathered so far
// are released with it). The state tree is released in both cases. The
// statement runners call it for a whole read plan; a hash join calls it for
// its build side, without the write transaction.
#pragma once

#include <string>

#include "base/result.h"
#include "cypher/exec/row/pull_context.h"
#include "cypher/exec/row/scan_restrictions.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

// `restrictions` limit the plan's label scans of the variables they name
// (see lower_plan).
Result<RowBatch, std::string> run_row_pipeline(const LogicalPlan& plan, const PullContext& ctx,
                                               const ScanRestrictions& restrictions = {});

}  // namespace dadavid::cypher
