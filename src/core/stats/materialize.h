// Computing the planner's `EdgeStats` in one sequential pass over
// `label_idx` and one over `out_adj`; node and edge records are not read.
#pragma once

#include "core/errors.h"
#include "core/graph_handle.h"

namespace dadavid::core {

// Computes and stores the statistics unless current ones exist. The cache
// mutex is held only for the check at the start and the store at the end,
// so several passes may run at once and the newest generation wins. A
// failed pass leaves the previous statistics in place.
CoreResult<void> materialize_edge_statistics(const GraphHandle& h);

}  // namespace dadavid::core
