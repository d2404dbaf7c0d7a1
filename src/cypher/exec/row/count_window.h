// The count window of grouped counts: keep only the rows whose count ranks
// among the `bound` highest (descending) or lowest. Rows tied with the
// count at the boundary all stay, so more than `bound` rows may remain.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

// The kept row positions, ascending; none when every row stays (a bound of
// 0, a bound not below the row count, or every count within the window).
// Expected linear time: one selection and one scan, no sort.
std::optional<std::vector<size_t>> top_k_by_count(const std::vector<uint64_t>& counts,
                                                  const CountWindow& window);

}  // namespace dadavid::cypher
