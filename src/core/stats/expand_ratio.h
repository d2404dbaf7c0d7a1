// The planner's fan-out estimate for one relationship expansion, answered
// from the edge statistics while they are current or only mildly stale.
#pragma once

#include <cstdint>

#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/stats/hop_probe.h"
#include "core/stats/stats_keys.h"

namespace dadavid::core {

struct ExpandRatio {
  // Exists: `ratio` holds the estimate; None: the statistics have no edge
  // for the key; Undecided: no usable statistics. `ratio` is meaningful
  // only for Exists.
  HopState state = HopState::Undecided;
  double ratio = 0.0;
};

// `key` is already oriented for the direction of the expansion; `divisor`
// is the node count of the label the expansion starts from. Stale
// statistics are still used while the type's current edge count (catalog
// "stats:t:") is at most twice the materialized one; that read is the only
// failure.
CoreResult<ExpandRatio> cached_expand_ratio(const GraphHandle& h, EdgeTypeId type,
                                            const LabelTypeLabelKey& key, uint64_t divisor);

}  // namespace dadavid::core
