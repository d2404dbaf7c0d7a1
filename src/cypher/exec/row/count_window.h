// The count window of a grouped count under ORDER BY count ... LIMIT: which
// groups can still appear among the `bound` highest (descending) or lowest
// counts. Groups tied with the boundary count all stay, so more than
// `bound` may be kept.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

// The kept positions of `counts`, ascending; none when every position stays
// (a bound of 0, a bound of at least the count of positions, or ties that
// keep them all).
std::optional<std::vector<size_t>> top_k_by_count(const std::vector<uint64_t>& counts,
                                                  const CountWindow& window);

}  // namespace dadavid::cypher
