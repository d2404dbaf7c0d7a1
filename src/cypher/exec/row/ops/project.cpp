// The projection of WITH and RETURN items, one input batch per pull.
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/projection.h"

namespace dadavid::cypher {

BatchResult pull_project(ProjectState& s, const PullContext& ctx) {
  RowBatch batch = DADAVID_TRY(next_batch(*s.input, ctx));
  if (batch.empty()) return batch;
  return project_rows(ctx.env, std::move(batch), s.items, s.names, s.is_barrier);
}

}  // namespace dadavid::cypher
